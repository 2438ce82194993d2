#include "cli.h"

#include "program.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstdio>
#include <iostream>
#include <string>

#ifndef _WIN32
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// One line of standard input, not echoed when it is a terminal.
std::optional<QString> readSecretLine() {
  std::string line;
#ifndef _WIN32
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool read = bool(std::getline(std::cin, line));
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
  }
#else
  const bool read = bool(std::getline(std::cin, line));
#endif
  if (!read && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return QString::fromStdString(line);
}

} // namespace

int main(int argc, char **argv) {
  // Output is for scripts: Qt's own diagnostics stay out of it.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
  });
  // Printing composes with fonts, which needs a GUI application; it never shows a window.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  initApplicationIdentity();
  QStringList args = app.arguments();
  args.removeFirst();
  CliOutput io;
  io.readLine = readSecretLine;
  const int status = runCli(args, io);
  std::fwrite(io.out.constData(), 1, std::size_t(io.out.size()), stdout);
  std::fwrite(io.err.constData(), 1, std::size_t(io.err.size()), stderr);
  return status;
}

#include "cli.h"

#include "program.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstdio>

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
  const int status = runCli(args, io);
  std::fwrite(io.out.constData(), 1, std::size_t(io.out.size()), stdout);
  std::fwrite(io.err.constData(), 1, std::size_t(io.err.size()), stderr);
  return status;
}

#pragma once
// The Python side of a benchmark: one process for the whole run, driven one command per line and
// answering "ok" and its figures on one line, so both sides alternate repetition by repetition.

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace bench {

class PythonWorker {
public:
  PythonWorker(const QString &interpreter, const QStringList &arguments) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(interpreter, arguments);
    if (!m_process.waitForStarted(30000))
      throw std::runtime_error("cannot start " + interpreter.toStdString() + ": " + m_process.errorString().toStdString());
  }
  ~PythonWorker() {
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(30000)) m_process.kill();
  }

  // The words of the answer, "ok" first; throws when there are fewer than `words` or no "ok".
  QStringList ask(const QString &command, int words) {
    m_process.write(command.toUtf8() + '\n');
    m_process.waitForBytesWritten(-1);
    while (!m_process.canReadLine())
      if (!m_process.waitForReadyRead(600000)) throw std::runtime_error("the Python baseline stopped answering");
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    const QStringList answer = line.split(QLatin1Char(' '));
    if (answer.value(0) != QLatin1String("ok") || answer.size() < words)
      throw std::runtime_error("Python baseline: " + line.toStdString());
    return answer;
  }

private:
  QProcess m_process;
};

// TORQUELL_PYTHON when set; else Debian's own interpreter, the one its python3-* packages install into.
inline QString pythonInterpreter() {
  const QString chosen = qEnvironmentVariable("TORQUELL_PYTHON");
  if (!chosen.isEmpty()) return chosen;
  return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                               : QStringLiteral("python3");
}

} // namespace bench

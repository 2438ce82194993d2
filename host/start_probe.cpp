#include "start_probe.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {

// VmHWM of /proc/self/status; 0 where there is none.
long long peakResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return 0;
}

class StartProbe : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // The tile grid exists only once the store has loaded; its children, the figures, are painted
    // in the same pass, which has ended when the event loop next runs.
    if (!m_seen && event->type() == QEvent::Paint && watched->objectName() == QLatin1String("dashboardTiles")) {
      m_seen = true;
      QTimer::singleShot(0, this, [] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("dashboard-painted %lld %lld\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                    peakResidentKb());
        std::fflush(stdout);
        QCoreApplication::exit(0);
      });
    }
    return false;
  }

private:
  bool m_seen = false;
};

} // namespace

void installStartProbe(QApplication &app) {
  if (qEnvironmentVariableIsEmpty("TORQUELL_START_PROBE")) return;
  app.installEventFilter(new StartProbe(&app));
}

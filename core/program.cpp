#include "program.h"

#include "record_store.h"

#include <QCoreApplication>
#include <QGuiApplication>

void initApplicationIdentity() {
  QCoreApplication::setOrganizationName(QStringLiteral("Kelvaro"));
  QCoreApplication::setApplicationName(QStringLiteral("Torquell"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TORQUELL_VERSION));
  // Wayland compositors find the window's desktop entry (its name and icon) by this id.
  QGuiApplication::setDesktopFileName(QStringLiteral(TORQUELL_APP_ID));
}

QCoro::Task<void> startUp(RecordStore &store) {
  co_await store.load();
  co_await store.startSync();
}

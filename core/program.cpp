#include "program.h"

#include "record_store.h"

#include <QCoreApplication>

void initApplicationIdentity() {
  QCoreApplication::setOrganizationName(QStringLiteral("Kelvaro"));
  QCoreApplication::setApplicationName(QStringLiteral("Torquell"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TORQUELL_VERSION));
}

QCoro::Task<void> startUp(RecordStore &store) {
  co_await store.load();
  co_await store.startSync();
}

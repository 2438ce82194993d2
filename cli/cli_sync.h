#pragma once
// `torquell sync …`: the same operations and sentences as the settings page's sync section.

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <optional>

class RecordStore;
class ServiceSyncEngine;

struct SyncCommandIo {
  QByteArray &out;
  QByteArray &err;
  // One line of standard input, for secrets; none at its end.
  std::function<std::optional<QString>()> readSecret;
};

// args: what follows "sync". Throws UserError (and SyncError) with one sentence.
void runSyncCommand(RecordStore &store, ServiceSyncEngine &engine, QStringList args, SyncCommandIo io);

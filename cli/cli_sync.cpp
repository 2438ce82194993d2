/*
 * Carries out one sync subcommand by matching its first word and the count of words after it, then
 * calling the store or the engine and appending translated sentences to the caller's buffers. The
 * engine's state is loaded before any branch runs, since the branches report from it. Turning sync
 * on or off and syncing now go through the store; the address, the account key and the status come
 * from the engine. Refusals leave as exceptions, not as text on err.
 */
#include "cli_sync.h"

#include "record_store.h"
#include "run_task.h"
#include "sync_engine.h"
#include "sync_error.h"
#include "translate.h"

namespace {

// The sentence in missing is thrown, not shown as a prompt: no reader, end of input and an empty
// line all end in it. Spaces are kept as part of the secret.
QString secretFrom(const SyncCommandIo &io, const QString &missing) {
  std::optional<QString> line = io.readSecret ? io.readSecret() : std::nullopt;
  if (!line || line->isEmpty()) throw UserError(missing);
  return *line;
}

void say(QByteArray &to, const QString &sentence) { to += sentence.toUtf8() + '\n'; }

} // namespace

void runSyncCommand(RecordStore &store, ServiceSyncEngine &engine, QStringList args, SyncCommandIo io) {
  // Taking the word out leaves only its operands in args, so "service X" arrives below with a size
  // of 1.
  const QString what = args.isEmpty() ? QString() : args.takeFirst();
  runTask(engine.loadState());
  if (what == QLatin1String("service") && args.size() == 1) {
    runTask(engine.setServiceAddress(args[0]));
    say(io.out, translate(QStringLiteral("This data folder syncs through {address}."),
                          {{QStringLiteral("address"), engine.serviceAddress()->toString()}}));
  } else if (what == QLatin1String("account") && args.isEmpty()) {
    const QString key = secretFrom(io, translate(QStringLiteral("Type the account key on standard input, on one line.")));
    runTask(engine.setAccountKey(key));
    say(io.out, translate(QStringLiteral("The account key is kept in this computer's secure storage.")));
  } else if (what == QLatin1String("on") && (args.isEmpty() || args == QStringList{QStringLiteral("--new-password")})) {
    const QString password = secretFrom(io, translate(QStringLiteral("Type the sync password on standard input, on one line.")));
    // The condition above admits no other word, so a non-empty args means --new-password was
    // given.
    runTask(store.turnSyncOn(password, !args.isEmpty()));
    say(io.out, syncTurnedOnSentence(engine));
    // Turning on succeeded; its first run may still have failed, and says so as the screen does.
    if (auto error = engine.lastError()) say(io.err, translate(*error));
  } else if (what == QLatin1String("now") && args.isEmpty()) {
    if (!engine.isOn()) throw UserError(translate(QStringLiteral("Sync is off on this device. Turn it on with: torquell sync on")));
    runTask(store.syncNow());
    // Here a failed run fails the command, unlike "on", which has already done its main work.
    if (auto error = engine.lastError()) throw SyncError(translate(*error));
    say(io.out, syncStatusLine(engine, false));
  } else if (what == QLatin1String("status") && args.isEmpty()) {
    say(io.out, syncStatusLine(engine, false));
    // Why sync turned itself off (a new password set elsewhere), as the settings page says it.
    if (!engine.isOn())
      if (auto error = engine.lastError()) say(io.out, translate(*error));
    const auto service = engine.serviceAddress();
    say(io.out, translate(QStringLiteral("Service: {address}"),
                          {{QStringLiteral("address"), service ? service->toString() : translate(QStringLiteral("not set"))}}));
    const bool account = runTask(engine.hasAccountKey());
    say(io.out, translate(QStringLiteral("Account key: {state}"),
                          {{QStringLiteral("state"), account ? translate(QStringLiteral("set")) : translate(QStringLiteral("not set"))}}));
  } else if (what == QLatin1String("off") && args.isEmpty()) {
    runTask(store.turnSyncOff());
    say(io.out, translate(QStringLiteral("Sync is off on this device.")));
  } else {
    // Extra words land here too, such as "now x"; the separate type tells wrong usage from a
    // refusal.
    throw std::invalid_argument("usage");
  }
}

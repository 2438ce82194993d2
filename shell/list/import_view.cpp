/*
 * Runs an import as one coroutine on the UI thread: choose a file, read it, convert its rows, save
 * them, then show one sentence. Reading and converting go to worker threads, while the store and
 * the dialogs are used from the coroutine. A shared atomic flag carries Cancel to the conversion,
 * and the coroutine checks it after each worker step. The window can close during a wait, so it
 * and the progress dialog are held by QPointer and tested before use.
 */
#include "import_view.h"

#include "import_file.h"
#include "open_file_service.h"
#include "record_store.h"
#include "shell_context.h"
#include "table_import.h"
#include "task_runner.h"
#include "translate.h"
#include "user_error.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <atomic>
#include <memory>

namespace {

// The worker's result: the sheet, or the reader's sentence, translated on the UI thread.
struct ReadOutcome {
  ImportSheet sheet;
  Sentence refusal;
};

// Exceptions become values here, so the caller tells a failed read by a refusal that is not empty.
ReadOutcome readOffThread(const QString &name, const QByteArray &bytes) {
  try {
    return {readImportFile(name, bytes), {}};
  } catch (const ImportError &e) {
    return {{}, e.sentence()};
  } catch (const std::exception &e) {
    return {{}, Sentence{QString::fromUtf8(e.what()), {}}};
  }
}

QString dialogTitle() { return translate(QStringLiteral("Import from CSV or Excel")); }
QStringList importExtensions() {
  return {QStringLiteral("csv"), QStringLiteral("tsv"), QStringLiteral("txt"), QStringLiteral("xlsx")};
}
QString readingLabel(const QString &file) {
  return translate(QStringLiteral("Reading {file}…"), {{QStringLiteral("file"), file}});
}
QString convertingLabel() { return translate(QStringLiteral("Checking the rows…")); }
QString savingLabel() { return translate(QStringLiteral("Saving…")); }
QString cancelledSentence() { return translate(QStringLiteral("The import was cancelled; nothing was changed.")); }

// Shown only for work that takes more than a moment; Cancel sets the flag the work polls.
QProgressDialog *makeProgress(QWidget *window, std::shared_ptr<std::atomic<bool>> cancelled) {
  auto *progress = new QProgressDialog(window);
  progress->setWindowTitle(dialogTitle());
  progress->setAccessibleName(dialogTitle());
  progress->setWindowModality(Qt::WindowModal);
  progress->setMinimumDuration(400);
  // Otherwise the dialog would reset and hide itself when the last converted row brings the value
  // to its maximum, before saving begins.
  progress->setAutoClose(false);
  progress->setAutoReset(false);
  progress->setCancelButtonText(translate(QStringLiteral("Cancel")));
  // An equal minimum and maximum show a busy bar, as the length of the reading is unknown.
  progress->setRange(0, 0);
  progress->setValue(0);
  // The lambda holds its own share of the flag, which therefore lives as long as the dialog or a
  // worker needs it.
  QObject::connect(progress, &QProgressDialog::canceled, progress, [cancelled] { cancelled->store(true); });
  return progress;
}

// The button sets the flag at once; a dialog cancelled another way (closed, Escape) says so when
// asked.
bool isCancelled(const QPointer<QProgressDialog> &progress, std::atomic<bool> &cancelled) {
  if (progress && progress->wasCanceled()) cancelled.store(true);
  return cancelled.load();
}

} // namespace

QCoro::Task<void> importIntoTable(ShellContext *context, const TableDefinition *table) {
  QPointer<QWidget> window = context->window();
  std::optional<ChosenFile> chosen = co_await context->openFileService().chooseFile(dialogTitle(), importExtensions());
  // Nothing has started yet, so dismissing the file dialog ends without a sentence.
  if (!chosen || !window) co_return;
  const QString fileName = QFileInfo(chosen->path).fileName();

  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  QPointer<QProgressDialog> progress = makeProgress(window, cancelled);
  progress->setLabelText(readingLabel(fileName));
  QString sentence;
  try {
    QByteArray bytes = co_await readChosenFile(*chosen, maxOpenedFileBytes);
    QFuture<ReadOutcome> reading = QtConcurrent::run(readOffThread, fileName, bytes);
    ReadOutcome read = co_await reading;
    bytes.clear();
    // Refusal and cancelling are thrown too, so they leave through the same catch and cleanup as a
    // failure.
    if (!read.refusal.isEmpty()) throw UserError(read.refusal);
    if (isCancelled(progress, *cancelled) || !window) throw UserError(cancelledSentence());

    // Copied out now because the sheet is moved into the worker below, while the closing sentence
    // still needs it.
    const TextReading textReading = read.sheet.reading;
    RecordStore &store = context->store();
    // Lookups are built from the store before the worker starts; the worker is handed these and
    // not the store.
    const ImportLookups lookups = importLookups(store.data(), *table);
    if (progress) {
      progress->setLabelText(convertingLabel());
      progress->setRange(0, int(read.sheet.rows.size()));
    }
    // Called on the worker thread, where widgets may not be touched: the queued call moves the
    // update to the UI thread, and the dialog is tested there because it may be gone by then.
    auto report = [progress](int done) {
      QMetaObject::invokeMethod(qApp, [progress, done] { if (progress) progress->setValue(done); }, Qt::QueuedConnection);
    };
    // Capturing the shared pointer keeps the flag alive behind the raw pointer given to
    // convertRows. The table is captured as a bare pointer and must outlive the work.
    QFuture<ConvertedRows> converting = QtConcurrent::run(
        [sheet = std::move(read.sheet), lookups, table, cancelled, report] {
          return convertRows(*table, sheet, lookups, cancelled.get(), report);
        });
    ConvertedRows rows = co_await converting;
    // Checked before the rows are used, since a cancelled conversion may have stopped partway.
    if (isCancelled(progress, *cancelled) || !window) throw UserError(cancelledSentence());

    // From here the change is written whole or not at all; it can no longer be cancelled.
    if (progress) {
      progress->setLabelText(savingLabel());
      progress->setRange(0, 0);
      if (QPushButton *cancel = progress->findChild<QPushButton *>()) cancel->setEnabled(false);
    }
    const int added = co_await addImportedRows(store, *table, std::move(rows.values), rows.unconverted);
    sentence = importOutcome(*table, added, rows, textReading);
  } catch (...) {
    sentence = failureSentence(std::current_exception());
  }
  // Progress updates still queued after the deletion find a null QPointer and do nothing.
  if (progress) progress->deleteLater();
  if (window) context->showMessage(sentence);
}

/*
 * Asks where to save the offered bytes, writes them and reports a failed write in a message box.
 * The dialog is awaited without blocking, and writing starts only once a path is known. An empty
 * error text from writeWhole means success, and that alone makes saveFile return true.
 */
#include "save_file_view.h"

#include "dialog_view.h"
#include "translate.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Written whole through a temporary file, so a failed write never leaves half a file behind.
QString writeWhole(const QString &path, const QByteArray &bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  // Returning before commit leaves an existing file at the path untouched, as QSaveFile drops its
  // temporary file when destroyed.
  if (file.write(bytes) != bytes.size()) return file.errorString();
  if (!file.commit()) return file.errorString();
  return {};
}

} // namespace

SaveFileView::SaveFileView(QWidget *parent) : m_parent(parent) {}

QCoro::Task<bool> SaveFileView::saveFile(QString suggestedName, QByteArray bytes) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // A documents folder that was never made would leave the dialog in the program's working folder.
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  auto *dialog = new QFileDialog(m_parent, translate(QStringLiteral("Save file")));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDirectory(folder);
  dialog->selectFile(suggestedName);
  // For "invoice.pdf" this gives "pdf": a name typed without a suffix gets it, and the filters
  // become "*.pdf" and "*".
  const QString suffix = QFileInfo(suggestedName).suffix();
  if (!suffix.isEmpty()) {
    dialog->setDefaultSuffix(suffix);
    dialog->setNameFilters({QStringLiteral("*.") + suffix, QStringLiteral("*")});
  }
  QPointer<QFileDialog> guard(dialog);
  dialog->open();
  const int result = co_await dialogResult(dialog);
  // A dialog destroyed during the wait, for example with its parent, counts as cancelled.
  if (!guard) co_return false;
  const QString path = result == QDialog::Accepted ? guard->selectedFiles().value(0) : QString();
  guard->deleteLater();
  if (path.isEmpty()) co_return false;

  const QString error = writeWhole(path, bytes);
  if (error.isEmpty()) co_return true;
  auto *box = new QMessageBox(QMessageBox::Warning, translate(QStringLiteral("Save file")),
                              translate(QStringLiteral("Could not save {file}: {reason}"),
                                        {{QStringLiteral("file"), QFileInfo(path).fileName()},
                                         {QStringLiteral("reason"), error}}),
                              QMessageBox::Ok, m_parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // This does not wait: the caller gets false while the warning is still on screen, and the box
  // deletes itself when closed.
  box->open();
  co_return false;
}

/*
 * Shows a non-blocking open dialog and reports the picked path with its size. The coroutine
 * suspends while the dialog is open, so the dialog may be destroyed before it resumes. The folder
 * of the last pick is kept in the view and is where the next dialog starts.
 */
#include "open_file_view.h"

#include "dialog_view.h"
#include "translate.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

OpenFileView::OpenFileView(QWidget *parent) : m_parent(parent) {}

QCoro::Task<std::optional<ChosenFile>> OpenFileView::chooseFile(QString title, QStringList extensions) {
  QString folder = m_lastFolder;
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // A documents folder that was never made would leave the dialog in the program's working folder.
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  auto *dialog = new QFileDialog(m_parent, title);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setDirectory(folder);
  QStringList patterns;
  // {"csv", "xlsx"} becomes "*.csv *.xlsx" inside one filter; with no extensions no filter is set.
  for (const QString &extension : extensions) patterns << QStringLiteral("*.") + extension;
  if (!patterns.isEmpty())
    dialog->setNameFilters({translate(QStringLiteral("Files ({patterns})"), {{QStringLiteral("patterns"), patterns.join(u' ')}}),
                            translate(QStringLiteral("All files ({patterns})"), {{QStringLiteral("patterns"), QStringLiteral("*")}})});
  QPointer<QFileDialog> guard(dialog);
  dialog->open();
  const int result = co_await dialogResult(dialog);
  // The guard turns null if the dialog was deleted during the wait, for example along with its
  // parent.
  if (!guard) co_return std::nullopt;
  const QString path = result == QDialog::Accepted ? guard->selectedFiles().value(0) : QString();
  guard->deleteLater();
  if (path.isEmpty()) co_return std::nullopt;
  const QFileInfo info(path);
  m_lastFolder = info.absolutePath();
  co_return ChosenFile{path, info.exists() ? info.size() : -1};
}

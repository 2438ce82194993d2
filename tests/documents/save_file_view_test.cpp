// The save dialog: it starts with the suggested name, writes exactly the bytes, and a cancel or a
// failed write reports false without leaving a file behind.

#include "run_task.h"
#include "save_file_view.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Finds the dialog as a child of the window, without running the event loop first, so the tests
// rely on saveFile having created it by the time it returns its task. The result is null when
// there is none.
QFileDialog *openDialog(QWidget &window) {
  return window.findChild<QFileDialog *>();
}

// The byte order mark and the bare line feeds would expose a writer that re-encodes the text or
// translates its line ends.
const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBFItem,Qty\nOil,1\n");

} // namespace

class SaveFileViewTest : public QObject {
  Q_OBJECT

private slots:
  void writesTheChosenFile() {
    QWidget window;
    QTemporaryDir dir;
    SaveFileView view(&window);
    auto task = view.saveFile(QStringLiteral("parts-used.csv"), bytes);
    QFileDialog *dialog = openDialog(window);
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("parts-used.csv"));

    const QString path = dir.filePath(QStringLiteral("parts-used.csv"));
    dialog->selectFile(path);
    // QFileDialog declares accept() protected while QDialog has it public, so the cast makes the
    // call possible and virtual dispatch still runs the file dialog's own version.
    static_cast<QDialog *>(dialog)->accept();
    QVERIFY(runTask(std::move(task)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    // Listing the folder also catches a temporary file left beside the saved one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("parts-used.csv")});
  }

  void cancelWritesNothing() {
    QWidget window;
    SaveFileView view(&window);
    auto task = view.saveFile(QStringLiteral("jobs.csv"), bytes);
    openDialog(window)->reject();
    QVERIFY(!runTask(std::move(task)));
  }

  void failedWriteIsReported() {
    QWidget window;
    QTemporaryDir dir;
    SaveFileView view(&window);
    auto task = view.saveFile(QStringLiteral("jobs.csv"), bytes);
    QFileDialog *dialog = openDialog(window);
    // The chosen folder is gone by the time of writing.
    dialog->selectFile(dir.filePath(QStringLiteral("missing/jobs.csv")));
    static_cast<QDialog *>(dialog)->accept();
    QVERIFY(!runTask(std::move(task)));
    QMessageBox *box = nullptr;
    // The box may appear only after the task has ended, so this keeps processing events until it
    // is found or the time runs out.
    QTRY_VERIFY((box = window.findChild<QMessageBox *>()));
    QVERIFY2(box->text().startsWith(QStringLiteral("Could not save jobs.csv: ")), qPrintable(box->text()));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing/jobs.csv"))));
  }

  void parentClosedEndsTheWait() {
    auto *window = new QWidget;
    SaveFileView view(window);
    auto task = view.saveFile(QStringLiteral("jobs.csv"), bytes);
    // The window is on the heap so that it can go while the task is still waiting. Its child
    // dialog goes with it, and the task must then finish with false instead of waiting for an
    // answer.
    delete window;
    QVERIFY(!runTask(std::move(task)));
  }
};

QTEST_MAIN(SaveFileViewTest)
#include "save_file_view_test.moc"

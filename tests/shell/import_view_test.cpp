// "Import from CSV or Excel" from a record list: the file chosen in the open dialog lands in the
// list as one change and one sentence says what happened; Cancel and refusals change nothing.

#include "gui_fixture.h"
#include "message_bar.h"
#include "record_list_model.h"
#include "record_list_screen.h"
#include "shell_screen.h"
#include "workshop.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

namespace {

// Succeeds only if the file opens and every byte is accepted; the file is closed when the function
// returns, so the import can then read it.
bool writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Maps each file name directly in the folder to its bytes, so that two snapshots compare equal
// only if no listed file was added, removed or altered. Subfolders are not entered, and a file
// that can't be opened counts as empty.
std::map<QString, QByteArray> documents(const QString &folder) {
  std::map<QString, QByteArray> out;
  for (const QString &name : QDir(folder).entryList(QDir::Files)) {
    QFile file(folder + QLatin1Char('/') + name);
    out[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  return out;
}

struct Workshop : guifixture::StoreWindow {
  Workshop() : StoreWindow(workshopDefinition()) {}

  // Finds the section by key, so "vehicles" opens "table:vehicles". Without a match the current
  // page stays, and the result is null if that page is not a record list.
  RecordListScreen *openList(const std::string &tableKey) {
    for (std::size_t i = 0; i < shell().sections().size(); ++i)
      if (shell().sections()[i].key == "table:" + tableKey) shell().openSection(int(i));
    QCoreApplication::processEvents();
    return qobject_cast<RecordListScreen *>(shell().currentPage());
  }
  // Chooses the file in the open dialog and starts the import from the list's menu.
  void importFile(const std::string &tableKey, const QString &name, const QByteArray &bytes) {
    // A failed QVERIFY here leaves only this helper, not the calling test, which then fails later
    // while waiting for its message.
    const QString path = files.filePath(name);
    QVERIFY(writeFile(path, bytes));
    // The answer has to be in place before the action is triggered, as the fake dialog has no user
    // to wait for.
    openFile.answer = ChosenFile{path, bytes.size()};
    openList(tableKey)->importAction()->trigger();
  }
  QString message() const { return const_cast<Workshop *>(this)->shell().messageBar()->message(); }

  // Kept apart from the store's own folder, so the chosen file never shows up in the before and
  // after snapshots.
  QTemporaryDir files;
};

} // namespace

class ImportViewTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { guifixture::prepareApplication(); }

  void importsAndSays_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("added");
    // The year "abc" doesn't cost the second row its import: both rows count.
    QTest::newRow("comma separated") << "cars.csv"
                                     << QByteArray("Registration number,Owner name,Model year\nLEA-4512,Hamza,2015\nKHI-7781,Sana,abc\n")
                                     << "Imported 2 vehicles. Text encoding: UTF-8." << 2;
    // Of the three rows under the header one is imported, RIM-338 is skipped for its empty owner,
    // and the row of bare semicolons goes unmentioned.
    QTest::newRow("semicolons, a row without an owner") << "cars.txt"
                                                      << QByteArray("reg;owner\r\nLEA-4512;Hamza\r\nRIM-338;\r\n;;\r\n")
                                                      << "Imported 1 vehicle. Skipped a row with a missing required value (Owner name). "
                                                         "Text encoding: UTF-8." << 1;
    // The byte E9 followed by a space is not valid UTF-8, which rules that encoding out; 81 has no
    // character in Windows-1252 and is the one replaced. A hex escape runs on through any
    // following hex digits, so take care when changing the letter after one.
    QTest::newRow("the windows code page, a byte it leaves undefined")
        << "cars.csv" << QByteArray("reg,owner\nLEA-4512,Jos\xE9 \x93P\xE9rez\x94\nKHI-7781,Zo\xEB\x81\n")
        << "Imported 2 vehicles. Text encoding: Windows-1252. One character could not be read and was replaced." << 2;
  }
  void importsAndSays() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    QFETCH(int, added);
    Workshop w;
    w.importFile("vehicles", name, bytes);
    // The import ends in the event loop, so the message is awaited first; the store is checked
    // only after it.
    QTRY_COMPARE(w.message(), said);
    QCOMPARE(w.openFile.requests.at(0).extensions, (QStringList{"csv", "tsv", "txt", "xlsx"}));
    QCOMPARE(int(w.store.data().allRecords("vehicles").size()), added);
    QTRY_COMPARE(w.openList("vehicles")->model()->rowCount(), added);
  }

  // Cancel before the write leaves the data folder as it was and says so.
  void cancelChangesNothing() {
    Workshop w;
    QByteArray bytes("reg,owner\n");
    // Every row is valid and there are 20000 of them, REG-0 to REG-19999, so the import is still
    // under way when Cancel is clicked, and an empty table afterwards is due to the cancel.
    for (int i = 0; i < 20000; ++i) bytes += "REG-" + QByteArray::number(i) + ",Owner\n";
    const auto before = documents(w.dir.path());
    w.importFile("vehicles", QStringLiteral("many.csv"), bytes);
    // Looked up without waiting: the progress dialog must already exist when importFile returns.
    auto *progress = w.root.findChild<QProgressDialog *>();
    QVERIFY(progress);
    auto *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    QTRY_COMPARE(w.message(), QStringLiteral("The import was cancelled; nothing was changed."));
    QCOMPARE(documents(w.dir.path()), before);
    QVERIFY(w.store.data().allRecords("vehicles").empty());
  }

  void refusalsChangeNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");
    QTest::newRow("old workbook") << "cars.xls" << QByteArray("\xD0\xCF\x11\xE0 old") << "Old .xls files are not supported. Save the file as .xlsx or .csv.";
    QTest::newRow("header only") << "cars.csv" << QByteArray("reg,owner\n") << "The file needs a header row and at least one data row.";
  }
  void refusalsChangeNothing() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    Workshop w;
    const auto before = documents(w.dir.path());
    w.importFile("vehicles", name, bytes);
    QTRY_COMPARE(w.message(), said);
    QCOMPARE(documents(w.dir.path()), before);
  }
};

// Creates the QApplication before initTestCase runs, which needs it to apply the theme.
QTEST_MAIN(ImportViewTest)
#include "import_view_test.moc"

/*
 * Exercises switching, announcing, restoring and remembering the interface language. The current
 * language is one shared instance, so the cases affect each other: the fixture catalogues are set
 * once, German is loaded before each case and English is left at the end. A slot ending in _data
 * fills a table, and the slot it is named after runs once for every row. Tasks are driven to their
 * end with runTask before anything is compared, and a fake storage stands in for the real one so
 * that reads and writes can be made to fail and be counted.
 */
#include "document_store.h"
#include "fake_secure_storage.h"
#include "language.h"
#include "language_table.h"
#include "record_store.h"
#include "run_task.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Counts the language changes the application hears of; widgets hear of them from there.
class LanguageChangeCounter : public QObject {
public:
  int count = 0;

protected:
  // Installed on the application object, the filter sees events on their way to other objects too,
  // so one switch may count more than once and the test asks for at least one. Returning false
  // lets the event travel on to its receiver.
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::LanguageChange) ++count;
    return false;
  }
};

// Only the id and name are filled in, because the announcement test needs a store that can be
// notified, not records.
ProductDefinition emptyProduct() {
  ProductDefinition p;
  p.id = "testshop";
  p.name = QStringLiteral("Testshop");
  return p;
}

} // namespace

class LanguageTest : public QObject {
  Q_OBJECT
private slots:
  // Qt Test runs this before the first init, which matters because init already loads the German
  // catalogue from this folder.
  void initTestCase() { setCatalogueFolder(QStringLiteral(L10N_FIXTURES)); }
  // Every case starts away from English, so a switch to English shows.
  void init() { loadLanguage(QStringLiteral("de")); }
  void cleanupTestCase() { loadLanguage(QStringLiteral("en")); }

  // First: until the start language has been chosen, nothing offers a choice.
  void choosableOnceStartLanguageChosen() {
    // Qt Test runs slots in the order they are declared. A case placed before this one that calls
    // selectStartLanguage would make the first check fail, while the loadLanguage in init leaves
    // the language not choosable.
    CurrentLanguage &language = CurrentLanguage::instance();
    QVERIFY(!language.isChoosable());
    QSignalSpy choosable(&language, &CurrentLanguage::choosableChanged);
    runTask(selectStartLanguage(nullptr, {}));
    QVERIFY(language.isChoosable());
    runTask(selectStartLanguage(nullptr, {}));
    // One signal for two selections: the second finds the language choosable already and must not
    // announce it again.
    QCOMPARE(choosable.count(), 1);
  }

  // English leads and the others follow alphabetically by code. Comparing the whole list also
  // catches a language that was added or dropped.
  void tableOrder() {
    QStringList codes;
    for (const LanguageEntry &entry : languageTable()) codes << entry.code;
    QCOMPARE(codes, (QStringList{"en", "ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "sw", "tr",
                                 "ur", "vi", "zh"}));
  }

  void loadsLanguage_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<QString>("dashboard");
    QTest::addColumn<QString>("counted"); // a text the program built with a number in it

    // The English text is itself the key for a translation, so it is also what shows when no
    // translation is found.
    const QString english = QStringLiteral("3 jobs need attention");
    QTest::newRow("German catalogue") << "de" << "de" << false << "Übersicht" << "3 Aufträge brauchen Aufmerksamkeit";
    QTest::newRow("English needs none") << "en" << "en" << false << "Dashboard" << english;
    QTest::newRow("unknown code: English") << "xx" << "en" << false << "Dashboard" << english;
    QTest::newRow("empty code: English") << "" << "en" << false << "Dashboard" << english;
    QTest::newRow("codes are lower case") << "DE" << "en" << false << "Dashboard" << english;
    // From here on the code is in the table but no usable catalogue stands behind it. The language
    // still becomes current, with its own layout direction, and only the texts stay English. The
    // unknown codes above change the current language to English instead.
    QTest::newRow("Arabic, right to left, no catalogue") << "ar" << "ar" << true << "Dashboard" << english;
    QTest::newRow("Urdu, right to left") << "ur" << "ur" << true << "Dashboard" << english;
    QTest::newRow("catalogue not JSON") << "fr" << "fr" << false << "Dashboard" << english;
    QTest::newRow("catalogue not an object") << "es" << "es" << false << "Dashboard" << english;
    QTest::newRow("catalogue empty") << "ja" << "ja" << false << "Dashboard" << english;
  }
  void loadsLanguage() {
    QFETCH(QString, code);
    QFETCH(QString, current);
    QFETCH(bool, rightToLeft);
    QFETCH(QString, dashboard);
    QFETCH(QString, counted);
    // The spy starts after init has loaded German, so it counts only the load below. The German
    // row expects a signal as well, so loading the language that is already current is announced
    // too.
    QSignalSpy changed(&CurrentLanguage::instance(), &CurrentLanguage::changed);

    loadLanguage(code);
    QCOMPARE(currentLanguage(), current);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].toString(), current);
    QCOMPARE(CurrentLanguage::instance().isRightToLeft(), rightToLeft);
    QCOMPARE(QGuiApplication::layoutDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // Only the language part of the default locale is compared, leaving the territory and script
    // open.
    QCOMPARE(QLocale().language(), QLocale(current).language());
    QCOMPARE(translate(QStringLiteral("Dashboard")), dashboard);
    QCOMPARE(translate(QStringLiteral("3 jobs need attention")), counted);
    // The value goes wherever the translation puts its placeholder: with X for {what}, English
    // gives "Add X" and German "X hinzufügen".
    QCOMPARE(translate(QStringLiteral("Add {what}"), {{QStringLiteral("what"), QStringLiteral("X")}}),
             current == QLatin1String("de") ? QStringLiteral("X hinzufügen") : QStringLiteral("Add X"));
  }

  // One switch reaches the application (and from there every widget) and each attached store once.
  void switchIsAnnounced() {
    QTemporaryDir dir;
    const ProductDefinition product = emptyProduct();
    auto store = std::make_unique<RecordStore>(product, std::make_unique<DocumentStore>(QStringLiteral("testshop"), dir.path()));
    announceLanguageTo(*store);
    // Attaching the same store a second time must not double its notifications; the count of 1
    // after the first switch proves it.
    announceLanguageTo(*store);
    int languageChanges = 0;
    // The store reports a switch as a change that has language set and touches no data, so
    // listeners can redraw texts without treating records as edited.
    QObject::connect(store.get(), &RecordStore::changed, [&](const StoreChange &change) {
      QVERIFY(change.language && !change.touchesData());
      ++languageChanges;
    });
    LanguageChangeCounter application;
    qApp->installEventFilter(&application);

    loadLanguage(QStringLiteral("ar"));
    QCOMPARE(languageChanges, 1);
    QVERIFY(application.count >= 1);

    // Switching without Qt's own tables for the language is heard all the same.
    application.count = 0;
    loadLanguage(QStringLiteral("sw"));
    QCOMPARE(languageChanges, 2);
    QVERIFY(application.count >= 1);
    qApp->removeEventFilter(&application);

    store.reset();
    loadLanguage(QStringLiteral("en")); // a store that has gone is not reached
    QCOMPARE(currentLanguage(), QStringLiteral("en"));
  }

  void startLanguage_data() {
    QTest::addColumn<bool>("withStorage");
    QTest::addColumn<QString>("stored"); // null: nothing stored
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<QStringList>("locales");
    QTest::addColumn<QString>("expected");

    QTest::newRow("stored choice before the locales") << true << "ja" << false << QStringList{"de-DE"} << "ja";
    QTest::newRow("stored unknown code: English, not the locales") << true << "xx" << false << QStringList{"de-DE"} << "en";
    QTest::newRow("first preferred locale") << true << QString() << false << QStringList{"pt-BR", "de-DE"} << "pt";
    // Locales are tried in order and those outside the table are passed over: nl-NL and sv have no
    // entry, tr-TR gives tr, and de-DE is not reached.
    QTest::newRow("first preferred locale in the table")
        << true << QString() << false << QStringList{"nl-NL", "sv", "tr-TR", "de-DE"} << "tr";
    QTest::newRow("old code in is Indonesian") << true << QString() << false << QStringList{"in-ID", "de"} << "id";
    QTest::newRow("old code in alone") << true << QString() << false << QStringList{"in"} << "id";
    QTest::newRow("old code iw is Hebrew, not in the table")
        << true << QString() << false << QStringList{"iw-IL", "ko-KR"} << "ko";
    QTest::newRow("script and underscores") << true << QString() << false << QStringList{"zh_Hans_CN"} << "zh";
    QTest::newRow("nothing matches: English") << true << QString() << false << QStringList{"nl-NL", "pl"} << "en";
    QTest::newRow("no preferred locale: English") << true << QString() << false << QStringList{} << "en";
    // The stored ja is there but cannot be read, so the choice falls to the locales as if nothing
    // were stored.
    QTest::newRow("storage cannot be read: the locales") << true << "ja" << true << QStringList{"fr-FR"} << "fr";
    QTest::newRow("no storage: the locales") << false << QString() << false << QStringList{"sw-KE"} << "sw";
  }
  void startLanguage() {
    QFETCH(bool, withStorage);
    QFETCH(QString, stored);
    QFETCH(bool, readFails);
    QFETCH(QStringList, locales);
    QFETCH(QString, expected);
    auto storage = std::make_shared<FakeSecureStorage>();
    // A null string means no entry at all, which differs from an entry that holds an unknown code:
    // that one leads to English and the locales are ignored.
    if (!stored.isNull()) storage->entries[languageStorageKey] = stored;
    storage->failReads = readFails;

    runTask(selectStartLanguage(withStorage ? storage : nullptr, locales));
    QCOMPARE(currentLanguage(), expected);
    // Only a choice the user made is remembered.
    QCOMPARE(storage->writeCount, 0);
  }

  void setLanguageStoresChoice_data() {
    QTest::addColumn<bool>("withStorage");
    QTest::addColumn<bool>("writeFails");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("stored"); // null: nothing stored

    QTest::newRow("stored") << true << false << "ko" << "ko" << "ko";
    QTest::newRow("English stored as chosen") << true << false << "en" << "en" << "en";
    QTest::newRow("unknown code stored as English") << true << false << "xx" << "en" << "en";
    QTest::newRow("failed write ignored") << true << true << "ko" << "ko" << QString();
    QTest::newRow("no storage") << false << false << "ur" << "ur" << QString();
  }
  void setLanguageStoresChoice() {
    QFETCH(bool, withStorage);
    QFETCH(bool, writeFails);
    QFETCH(QString, code);
    QFETCH(QString, current);
    QFETCH(QString, stored);
    auto storage = std::make_shared<FakeSecureStorage>();
    storage->entries[languageStorageKey] = QStringLiteral("de");
    // setLanguage takes no storage argument, so the storage it writes to is the one handed over
    // here.
    runTask(selectStartLanguage(withStorage ? storage : nullptr, {}));
    // Removing the German entry ensures that whatever is found afterwards was written by
    // setLanguage.
    storage->entries.clear();
    storage->failWrites = writeFails;

    runTask(setLanguage(code));
    QCOMPARE(currentLanguage(), current);
    const auto it = storage->entries.find(languageStorageKey);
    QCOMPARE(it == storage->entries.end() ? QString() : it->second, stored);
    // The counter includes failed attempts: the row with a failing write still expects 1, although
    // nothing is stored and the language changes regardless.
    QCOMPARE(storage->writeCount, withStorage ? 1 : 0);
  }
};

QTEST_MAIN(LanguageTest)
#include "language_test.moc"

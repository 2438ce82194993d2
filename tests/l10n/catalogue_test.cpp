/*
 * Checks how a catalogue is read and how a text is looked up in it, without any window or file.
 * Each row of the first table goes through parseCatalogue and then translateWith, so a wrong
 * result can come from either; the second table looks at the parsed keys alone. Most rows share
 * one German catalogue, whose entries are chosen so that competing lookups would give visibly
 * different results.
 */
#include "catalogue.h"

#include <QTest>

namespace {

// Values as name, value, name, value …
TranslateValues valuesOf(const QStringList &pairs) {
  TranslateValues values;
  // Stops before a last name that has no value, so an odd list loses its final element.
  for (int i = 0; i + 1 < pairs.size(); i += 2) values.emplace_back(pairs[i], pairs[i + 1]);
  return values;
}

// The raw string needs a delimiter because "({n})" followed by a quote would end a plain one. The
// entries from "Blank" on hold values that must be ignored; a usable entry added here must also go
// into the key list of parseKeepsNonEmptyTexts_data.
const QByteArray german = R"json({
  "Dashboard": "Übersicht",
  "Add {what}": "{what} hinzufügen",
  "{what} saved as {number}": "{what} gespeichert als {number}",
  "{n} jobs need attention": "{n} Aufträge brauchen Aufmerksamkeit",
  "Page {n} of 3": "Seite {n} von 3",
  "Page 2 of 3": "Zweite Seite",
  "{n} days late": "{n} Tage zu spät ({n})",
  "Blank": "",
  "Count": 12,
  "Paid": true,
  "Nothing": null,
  "Nested": {"a": "b"}
})json";

} // namespace

class CatalogueTest : public QObject {
  Q_OBJECT
private slots:
  void translate_data() {
    QTest::addColumn<QByteArray>("catalogue");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");

    QTest::newRow("English: the text itself, placeholders filled")
        << QByteArray("{}") << "Add {what}" << QStringList{"what", "vehicle"} << "Add vehicle";
    QTest::newRow("English: a number stays as written")
        << QByteArray("{}") << "1,204.5 jobs need attention" << QStringList{} << "1,204.5 jobs need attention";
    QTest::newRow("entry found") << german << "Dashboard" << QStringList{} << "Übersicht";
    QTest::newRow("placeholder filled in the translation")
        << german << "Add {what}" << QStringList{"what", "Fahrzeug"} << "Fahrzeug hinzufügen";
    QTest::newRow("every placeholder filled")
        << german << "{what} saved as {number}" << QStringList{"what", "Auftrag", "number", "JC-0007"}
        << "Auftrag gespeichert als JC-0007";
    QTest::newRow("placeholder without a value stays")
        << german << "{what} saved as {number}" << QStringList{"what", "Auftrag"} << "Auftrag gespeichert als {number}";
    QTest::newRow("value without a placeholder changes nothing")
        << german << "Dashboard" << QStringList{"what", "x"} << "Übersicht";
    // The fallback is the English text, yet the value is still put in.
    QTest::newRow("no entry: English with placeholders filled")
        << german << "Delete {what}?" << QStringList{"what", "Fahrzeug"} << "Delete Fahrzeug?";

    QTest::newRow("number put where {n} stands")
        << german << "12 jobs need attention" << QStringList{} << "12 Aufträge brauchen Aufmerksamkeit";
    // Comma and point belong to the number: the entry used is "{n} jobs need attention", and
    // "1,204.5" returns exactly as it was, not reformatted.
    QTest::newRow("number with separators put back unchanged")
        << german << "1,204.5 jobs need attention" << QStringList{} << "1,204.5 Aufträge brauchen Aufmerksamkeit";
    QTest::newRow("every {n} of the translation")
        << german << "3 days late" << QStringList{} << "3 Tage zu spät (3)";
    // Found as "Page {n} of 3" with 7 for {n}; the 3 is an ordinary part of the key.
    QTest::newRow("only the first number stands for {n}")
        << german << "Page 7 of 3" << QStringList{} << "Seite 7 von 3";
    // Would need "Page {n} of 4", which the catalogue lacks, so the whole text stays English.
    QTest::newRow("first number replaced, no entry for the rest")
        << german << "Page 2 of 4" << QStringList{} << "Page 2 of 4";
    // "Page {n} of 3" fits as well and would give "Seite 2 von 3"; the exact entry must win.
    QTest::newRow("the text's own entry comes first")
        << german << "Page 2 of 3" << QStringList{} << "Zweite Seite";
    // The entry for {n} exists, so German here would mean the fallback ran despite the values.
    QTest::newRow("no number fallback when values are given")
        << german << "12 jobs need attention" << QStringList{"what", "x"} << "12 jobs need attention";
    QTest::newRow("a number with no entry for it")
        << german << "12 vehicles" << QStringList{} << "12 vehicles";

    // For each ignored value the key itself is expected back, just as if the entry were absent.
    QTest::newRow("empty translation ignored") << german << "Blank" << QStringList{} << "Blank";
    QTest::newRow("number value ignored") << german << "Count" << QStringList{} << "Count";
    QTest::newRow("true value ignored") << german << "Paid" << QStringList{} << "Paid";
    QTest::newRow("null value ignored") << german << "Nothing" << QStringList{} << "Nothing";
    QTest::newRow("object value ignored") << german << "Nested" << QStringList{} << "Nested";
  }
  void translate() {
    QFETCH(QByteArray, catalogue);
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    QCOMPARE(translateWith(parseCatalogue(catalogue), text, valuesOf(values)), expected);
  }

  // Anything but a JSON object is no catalogue at all, so the program shows English.
  void parseKeepsNonEmptyTexts_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("object") << german
                            << QStringList{"Dashboard", "Add {what}", "{what} saved as {number}", "{n} jobs need attention",
                                           "Page {n} of 3", "Page 2 of 3", "{n} days late"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    // The closing brace is left out; the pair before it must not be kept.
    QTest::newRow("not JSON") << QByteArray("{\"Dashboard\": \"Übersicht\"") << QStringList{};
    QTest::newRow("array") << QByteArray("[\"Dashboard\", \"Übersicht\"]") << QStringList{};
    QTest::newRow("text") << QByteArray("\"Dashboard\"") << QStringList{};
    // C3 opens a two-byte UTF-8 sequence, but a quote follows it.
    QTest::newRow("not UTF-8") << QByteArray("{\"Dashboard\": \"\xC3\"}") << QStringList{};
  }
  void parseKeepsNonEmptyTexts() {
    QFETCH(QByteArray, json);
    QFETCH(QStringList, keys);
    const Catalogue catalogue = parseCatalogue(json);
    QStringList found = catalogue.keys();
    // Both lists are sorted because only the set of keys matters, not the order in which the
    // catalogue returns them.
    found.sort();
    keys.sort();
    QCOMPARE(found, keys);
  }
};

// Needs no GUI application, so it runs without a display.
QTEST_GUILESS_MAIN(CatalogueTest)
#include "catalogue_test.moc"

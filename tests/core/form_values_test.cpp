// Reading what the user typed into a field, the way the form stores it.

#include "test_support.h"

#include "form_values.h"

#include <QTest>

using fixture::record;

// Feeds one typed text at a time to the free function readFieldInput and checks the variant it
// returns: a Json is the value to store, a QString the reason for refusing the input. Qt Test runs
// the _data slot first and then calls the slot of the same name once per row, so a new case needs
// just a new row.
class FormValuesTest : public QObject {
  Q_OBJECT
private slots:
  void readFieldInput_data();
  void readFieldInput();
};

void FormValuesTest::readFieldInput_data() {
  QTest::addColumn<QString>("table");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("input");
  QTest::addColumn<QByteArray>("stored"); // JSON text; empty when refused
  QTest::addColumn<QString>("refusal");   // "*" for any refusal
  QTest::newRow("text trimmed") << "items" << "name" << "  Brake pads \n" << QByteArray(R"("Brake pads")") << "";
  QTest::newRow("multiline trimmed") << "items" << "notes" << " a\nb " << QByteArray(R"("a\nb")") << "";
  QTest::newRow("optional text empty") << "items" << "name" << "" << QByteArray(R"("")") << "";
  // Trimming comes before the required check, so three spaces count as empty input.
  QTest::newRow("required text only spaces") << "flags" << "name" << "   " << QByteArray() << "Required";
  QTest::newRow("money with separators") << "items" << "price" << "1,250.50" << QByteArray("1250.5") << "";
  QTest::newRow("money with currency") << "items" << "price" << "Rs 1,250" << QByteArray("1250") << "";
  QTest::newRow("percent sign") << "items" << "rate" << "12.5%" << QByteArray("12.5") << "";
  // Letters around digits are ignored, so "12abc" gives 12; the next row has no digit left and is
  // refused instead of becoming 0.
  QTest::newRow("letters dropped") << "items" << "odo" << "12abc" << QByteArray("12") << "";
  QTest::newRow("no digits") << "items" << "odo" << "abc" << QByteArray() << "Enter a number";
  // An empty optional number is stored as 0, whereas an empty optional date becomes null and an
  // empty optional text stays an empty text.
  QTest::newRow("optional number empty is 0") << "items" << "odo" << " " << QByteArray("0") << "";
  QTest::newRow("required number empty") << "flags" << "count" << "" << QByteArray() << "Required";
  QTest::newRow("required number 0") << "flags" << "count" << "0" << QByteArray("0") << "";
  QTest::newRow("date") << "items" << "when" << "2025-03-05" << QByteArray(R"("2025-03-05")") << "";
  QTest::newRow("optional date empty") << "items" << "when" << "" << QByteArray("null") << "";
  QTest::newRow("date in another form") << "items" << "when" << "5/3/2025" << QByteArray() << "*";
  // The form is right but February has no 30th, so matching the pattern alone is not enough.
  QTest::newRow("impossible date") << "items" << "when" << "2025-02-30" << QByteArray() << "*";
  QTest::newRow("date with a time") << "items" << "when" << "2025-03-05T10:00" << QByteArray() << "*";
  // What is stored is the option's own spelling, not the user's, because list filters compare the
  // stored text exactly.
  QTest::newRow("choice ignoring case") << "items" << "kind" << "ready FOR pickup" << QByteArray(R"("Ready for pickup")") << "";
  QTest::newRow("choice not offered") << "items" << "kind" << "Later" << QByteArray() << "*";
  QTest::newRow("reference by id") << "items" << "owner" << "o1" << QByteArray(R"("o1")") << "";
  // A title typed in another case still resolves to the owner put in by the test, and the id "o1"
  // is stored rather than the name.
  QTest::newRow("reference by title") << "items" << "owner" << "asha RAO" << QByteArray(R"("o1")") << "";
  QTest::newRow("reference unknown") << "items" << "owner" << "Nobody" << QByteArray() << "*";
  QTest::newRow("toggle yes") << "items" << "paid" << "Yes" << QByteArray("true") << "";
  QTest::newRow("toggle no") << "items" << "paid" << "no" << QByteArray("false") << "";
  QTest::newRow("required toggle empty is never refused") << "flags" << "flag" << "" << QByteArray("false") << "";
  QTest::newRow("toggle unreadable") << "items" << "paid" << "maybe" << QByteArray() << "*";
}

void FormValuesTest::readFieldInput() {
  QFETCH(QString, table);
  QFETCH(QString, field);
  QFETCH(QString, input);
  QFETCH(QByteArray, stored);
  QFETCH(QString, refusal);
  RecordData data(&fixture::testProduct());
  // The reference rows need this owner; without it neither "o1" nor "asha RAO" could resolve.
  data.putRecord(record("owners", "o1", R"({"name":"Asha Rao"})"));
  const FieldDefinition *definition =
      fieldByKey(fixture::testProduct().tableByKey(table.toStdString()), field.toStdString());
  // Stops a row with a mistyped table or field key before the pointer is dereferenced below.
  QVERIFY(definition);
  const auto read = ::readFieldInput(data, *definition, input);
  if (refusal.isEmpty()) {
    // An unexpected refusal ends the row with its own message; otherwise std::get would throw
    // std::bad_variant_access.
    if (auto message = std::get_if<QString>(&read)) QFAIL(qPrintable(*message));
    // Numbers compare by value: whether 0 is kept as 0 or 0.0 is the text form's business.
    const Json &value = std::get<Json>(read);
    QVERIFY2(value == Json::parse(stored.toStdString()), jsonText(value).c_str());
  } else {
    QVERIFY(std::holds_alternative<QString>(read));
    QVERIFY(!std::get<QString>(read).isEmpty());
    // A "*" row leaves the wording open, but the check above still demands some message to show
    // the user.
    if (refusal != QLatin1String("*")) QCOMPARE(std::get<QString>(read), refusal);
  }
}

QTEST_GUILESS_MAIN(FormValuesTest)
#include "form_values_test.moc"

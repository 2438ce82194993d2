// Values as the user sees them, numbers as the user types them, record ids and record numbers.

#include "test_support.h"

#include "clock.h"
#include "record_data.h"
#include "values.h"
#include "workshop.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

using fixture::json;
using fixture::record;

// The computedText rows carry a Cell in a test column. Qt Test stores column values as QVariant,
// so addColumn<Cell> and QFETCH need the type declared as a metatype, at global scope and before
// its first use.
Q_DECLARE_METATYPE(Cell)

class ValuesTest : public QObject {
  Q_OBJECT
private slots:
  // Qt Test pairs a slot with the one of the same name ending in _data: that one fills a table,
  // then the plain slot runs once per row. QFETCH finds a column by its name and type, so a rename
  // in one half must be made in the other too.
  void formatAmount_data();
  void formatAmount();
  void moneyFormat_data();
  void moneyFormat();
  void displayText_data();
  void displayText();
  void recordTitle_data();
  void recordTitle();
  void computedText_data();
  void computedText();
  void numericValue_data();
  void numericValue();
  void readNumber_data();
  void readNumber();
  // There is no recordIds_data, so this slot runs once and its steps share one RecordData.
  void recordIds();
  void recordNumbers_data();
  void recordNumbers();
};

void ValuesTest::formatAmount_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<int>("decimals");
  QTest::addColumn<QString>("text");
  QTest::newRow("two decimals") << 1234567.891 << 2 << "1,234,567.89";
  QTest::newRow("no decimals") << 1234567.891 << 0 << "1,234,568";
  QTest::newRow("negative") << -1500.0 << 0 << "-1,500";
  QTest::newRow("negative with decimals") << -1234.5 << 2 << "-1,234.50";
  QTest::newRow("zero") << 0.0 << 0 << "0";
  QTest::newRow("zero with decimals") << 0.0 << 2 << "0.00";
  QTest::newRow("three digits ungrouped") << 999.0 << 0 << "999";
  QTest::newRow("four digits grouped") << 1000.0 << 0 << "1,000";
  // 0.125 is exact in binary, so this is a true tie. It goes to 0.13, where rounding half to even
  // would give 0.12.
  QTest::newRow("tie rounds away from zero") << 0.125 << 2 << "0.13";
  QTest::newRow("negative tie") << -2.5 << 0 << "-3";
  // The nearest double to 1.005 lies slightly under it, so there is no tie to round up and the
  // result is 1.00.
  QTest::newRow("1.005 is stored below the tie") << 1.005 << 2 << "1.00";
  // Rounding has to come before grouping: 999999.5 becomes 1000000 first, and only then are the
  // commas placed. Grouping first would miss the new seventh digit.
  QTest::newRow("carry into a new group") << 999999.5 << 0 << "1,000,000";
  QTest::newRow("carry through the fraction") << 999.995 << 2 << "1,000.00";
  QTest::newRow("large") << 123456789012.0 << 0 << "123,456,789,012";
  // The sign is decided by the rounded value. -0.4 rounds to zero, and a sign taken from the input
  // would show "-0".
  QTest::newRow("negative rounding to zero") << -0.4 << 0 << "0";
  // The difference is about -1.4e-14, the kind of remainder that sums of money leave behind. It
  // must read as plain zero, not "-0.00".
  QTest::newRow("arithmetic noise below zero") << (99.3 - 99.30000000000001) << 2 << "0.00";
  QTest::newRow("negative rounding away from zero") << -0.005 << 2 << "-0.01";
}

void ValuesTest::formatAmount() {
  QFETCH(double, value);
  QFETCH(int, decimals);
  QFETCH(QString, text);
  // The leading :: is needed: inside the class the bare name means the test slot, which hides the
  // free function under test. The other slots named after their function do the same.
  QCOMPARE(::formatAmount(value, decimals), text);
}

void ValuesTest::moneyFormat_data() {
  QTest::addColumn<QByteArray>("settings");
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("money");
  // Without settings the currency comes from the product, "Rs", and no decimals are shown, so
  // 1250.5 is a tie that rounds up to 1,251.
  QTest::newRow("defaults") << QByteArray("{}") << 1250.5 << "Rs 1,251";
  QTest::newRow("two decimals") << QByteArray(R"({"decimals":2})") << 1250.5 << "Rs 1,250.50";
  // JSON keeps 2 and 2.0 as different number kinds. Both must count as two decimals.
  QTest::newRow("two decimals as a real") << QByteArray(R"({"decimals":2.0})") << 1250.5 << "Rs 1,250.50";
  // A setting of the wrong type is not converted: the text "2" falls back to no decimals, and so
  // does the number 3 in the next row.
  QTest::newRow("decimals as text") << QByteArray(R"({"decimals":"2"})") << 1250.5 << "Rs 1,251";
  QTest::newRow("other decimals") << QByteArray(R"({"decimals":3})") << 1250.5 << "Rs 1,251";
  QTest::newRow("own currency") << QByteArray(R"({"currency":"€","decimals":2})") << 5.0 << "€ 5.00";
  QTest::newRow("empty currency kept") << QByteArray(R"({"currency":""})") << 1250.0 << " 1,250";
  QTest::newRow("negative after the symbol") << QByteArray("{}") << -20.0 << "Rs -20";
}

void ValuesTest::moneyFormat() {
  QFETCH(QByteArray, settings);
  QFETCH(double, value);
  QFETCH(QString, money);
  RecordData data(&fixture::testProduct());
  data.settings = json(settings.constData());
  QCOMPARE(moneyFormatOf(data).formatMoney(value), money);
}

void ValuesTest::displayText_data() {
  QTest::addColumn<QByteArray>("values");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QByteArray>("settings");
  QTest::addColumn<QString>("text");
  // One empty JSON object serves both as a record without values and as settings left at their
  // defaults.
  const QByteArray none = "{}";
  QTest::newRow("text") << QByteArray(R"({"name":"Brake pads"})") << "name" << none << "Brake pads";
  QTest::newRow("multiline") << QByteArray(R"({"notes":"a\nb"})") << "notes" << none << "a\nb";
  QTest::newRow("phone") << QByteArray(R"({"phone":"+91 98200 12345"})") << "phone" << none << "+91 98200 12345";
  QTest::newRow("missing value") << none << "name" << none << "";
  QTest::newRow("null value") << QByteArray(R"({"odo":null})") << "odo" << none << "";
  QTest::newRow("empty text in a number field") << QByteArray(R"({"odo":""})") << "odo" << none << "";
  QTest::newRow("number key") << QByteArray(R"({"number":"JC-0007"})") << "number" << none << "JC-0007";
  // The items table declares no "delivered" field, so nothing says that the value is a date and
  // the stored text is shown unchanged. A declared date field would turn it into 05 Mar 2025.
  QTest::newRow("undeclared key as text") << QByteArray(R"({"delivered":"2025-03-05"})") << "delivered" << none
                                          << "2025-03-05";
  QTest::newRow("undeclared real in the text form") << QByteArray(R"({"extra":1250.0})") << "extra" << none
                                                    << "1250.0";

  // A number field with "Year" in its label shows whole years without grouping, from 1900 to 2200
  // inclusive. Outside that range the usual format returns, so 1899 reads 1,899. The odometer row
  // below shows that 2019 alone is not enough: the label decides too.
  QTest::newRow("year-like") << QByteArray(R"({"year":2019})") << "year" << none << "2019";
  QTest::newRow("year-like real rounded") << QByteArray(R"({"year":2019.6})") << "year" << none << "2020";
  QTest::newRow("year lower bound") << QByteArray(R"({"year":1900})") << "year" << none << "1900";
  QTest::newRow("year upper bound") << QByteArray(R"({"year":2200})") << "year" << none << "2200";
  QTest::newRow("before years") << QByteArray(R"({"year":1899})") << "year" << none << "1,899";
  QTest::newRow("after years") << QByteArray(R"({"year":2201})") << "year" << none << "2,201";
  QTest::newRow("2019 without year in the label") << QByteArray(R"({"odo":2019})") << "odo" << none << "2,019";
  QTest::newRow("odometer") << QByteArray(R"({"odo":45000})") << "odo" << none << "45,000";
  // Whole numbers show no decimals, while fractions are rounded to two: 1234.567 becomes 1,234.57.
  QTest::newRow("fraction") << QByteArray(R"({"odo":1234.567})") << "odo" << none << "1,234.57";
  QTest::newRow("number stored as text") << QByteArray(R"({"odo":"1250"})") << "odo" << none << "1,250";
  // Stored text must be a plain number. The comma makes this one unreadable, so it counts as 0.
  // Grouped input is understood only by readNumber, which handles what users type.
  QTest::newRow("grouped text is no number") << QByteArray(R"({"odo":"1,250"})") << "odo" << none << "0";

  // The stored value is already in percent, so 0.5 means half a percent and is not multiplied by
  // 100.
  QTest::newRow("percent fraction") << QByteArray(R"({"rate":0.5})") << "rate" << none << "0.50%";
  QTest::newRow("percent 12.5") << QByteArray(R"({"rate":12.5})") << "rate" << none << "12.50%";
  QTest::newRow("percent whole") << QByteArray(R"({"rate":18})") << "rate" << none << "18%";

  QTest::newRow("money negative") << QByteArray(R"({"price":-20})") << "price" << none << "Rs -20";
  QTest::newRow("money rounded") << QByteArray(R"({"price":1250.5})") << "price" << none << "Rs 1,251";
  QTest::newRow("money two decimals") << QByteArray(R"({"price":1250.5})") << "price"
                                      << QByteArray(R"({"decimals":2})") << "Rs 1,250.50";
  QTest::newRow("money empty currency") << QByteArray(R"({"price":1250})") << "price"
                                        << QByteArray(R"({"currency":""})") << " 1,250";

  QTest::newRow("date") << QByteArray(R"({"when":"2025-03-05"})") << "when" << none << "05 Mar 2025";
  // Only the date part is used; the time after T is dropped.
  QTest::newRow("date with a time") << QByteArray(R"({"when":"2025-03-05T10:00"})") << "when" << none
                                    << "05 Mar 2025";
  // The text is not in year-month-day form, so it is shown as blank instead of guessing which part
  // is the day. The impossible 30 February below ends up blank as well.
  QTest::newRow("date in another form") << QByteArray(R"({"when":"5/3/2025"})") << "when" << none << "";
  QTest::newRow("impossible date") << QByteArray(R"({"when":"2025-02-30"})") << "when" << none << "";
  QTest::newRow("December") << QByteArray(R"({"when":"1999-12-31"})") << "when" << none << "31 Dec 1999";

  QTest::newRow("choice") << QByteArray(R"({"kind":"Waiting"})") << "kind" << none << "Waiting";
  QTest::newRow("reference") << QByteArray(R"({"owner":"o1"})") << "owner" << none << "Asha";
  // No owner has this id. The field shows blank, so the raw id never reaches the user.
  QTest::newRow("deleted reference") << QByteArray(R"({"owner":"gone"})") << "owner" << none << "";

  QTest::newRow("toggle true") << QByteArray(R"({"paid":true})") << "paid" << none << "Yes";
  QTest::newRow("toggle false") << QByteArray(R"({"paid":false})") << "paid" << none << "No";
  // Only a JSON boolean true counts as Yes; the text "true" does not.
  QTest::newRow("toggle stored as text") << QByteArray(R"({"paid":"true"})") << "paid" << none << "No";
}

void ValuesTest::displayText() {
  QFETCH(QByteArray, values);
  QFETCH(QString, key);
  QFETCH(QByteArray, settings);
  QFETCH(QString, text);
  RecordData data(&fixture::testProduct());
  data.settings = json(settings.constData());
  // The reference row needs this owner: the item stores only "o1", and the name Asha is looked up
  // through it. The item itself is not put into the data, since displayText gets it as an
  // argument.
  data.putRecord(record("owners", "o1", R"({"name":"Asha"})"));
  const Record item = record("items", "i1", values.constData());
  QCOMPARE(::displayText(data, item, key.toStdString()), text);
}

void ValuesTest::recordTitle_data() {
  QTest::addColumn<QString>("table");
  QTest::addColumn<QByteArray>("values");
  QTest::addColumn<QString>("title");
  QTest::newRow("title field") << "items" << QByteArray(R"({"name":"Clutch plate"})") << "Clutch plate";
  QTest::newRow("missing title") << "items" << QByteArray("{}") << "(untitled)";
  // The title field of tags is itself a reference, so the title takes two steps: the tag's owner
  // value "o1", then that owner's name.
  QTest::newRow("titled by a reference") << "tags" << QByteArray(R"({"owner":"o1"})") << "Asha";
  // A reference that leads nowhere gives an empty text, and an empty title is replaced by
  // "(untitled)". displayText leaves the same case blank.
  QTest::newRow("titled by a deleted reference") << "tags" << QByteArray(R"({"owner":"gone"})") << "(untitled)";
  // The plain table names no title field, so its first declared field, label, supplies the title.
  QTest::newRow("first field without title field") << "plain" << QByteArray(R"({"label":"First"})") << "First";
}

void ValuesTest::recordTitle() {
  QFETCH(QString, table);
  QFETCH(QByteArray, values);
  QFETCH(QString, title);
  RecordData data(&fixture::testProduct());
  data.putRecord(record("owners", "o1", R"({"name":"Asha"})"));
  const Record r = record(table.toStdString(), "r1", values.constData());
  QCOMPARE(::recordTitle(data, &r), title);
  // No record at all gives an empty text, not "(untitled)", which keeps it apart from a record
  // that merely lacks a title.
  QCOMPARE(::recordTitle(data, nullptr), QString());
}

void ValuesTest::computedText_data() {
  QTest::addColumn<Cell>("value");
  QTest::addColumn<bool>("isMoney");
  QTest::addColumn<QString>("text");
  // The money flag must not turn an empty cell into "Rs 0". It affects numbers only, as the text
  // row below shows too.
  QTest::newRow("nothing") << Cell() << true << "";
  QTest::newRow("date") << Cell(QDate(2025, 3, 5)) << false << "05 Mar 2025";
  QTest::newRow("text") << Cell(QStringLiteral("Overdue")) << true << "Overdue";
  QTest::newRow("money") << Cell(1250.5) << true << "Rs 1,251";
  // Cell holds whole numbers and reals as separate kinds, so the explicit qint64 picks the one
  // meant here.
  QTest::newRow("whole count") << Cell(qint64(1500)) << false << "1,500";
  QTest::newRow("plain fraction") << Cell(2.5) << false << "2.50";
}

void ValuesTest::computedText() {
  QFETCH(Cell, value);
  QFETCH(bool, isMoney);
  QFETCH(QString, text);
  QCOMPARE(::computedText(value, isMoney, MoneyFormat{QStringLiteral("Rs"), 0}), text);
}

void ValuesTest::numericValue_data() {
  QTest::addColumn<QByteArray>("values");
  QTest::addColumn<double>("number");
  QTest::newRow("number") << QByteArray(R"({"v":12.5})") << 12.5;
  QTest::newRow("whole number") << QByteArray(R"({"v":-3})") << -3.0;
  // Outer spaces are tolerated, but the rest must be a number from start to end. "12abc" therefore
  // gives 0 and not 12, unlike in readNumber.
  QTest::newRow("decimal text with spaces") << QByteArray(R"({"v":" 12.5 "})") << 12.5;
  QTest::newRow("negative text") << QByteArray(R"({"v":"-4"})") << -4.0;
  QTest::newRow("thousands separator") << QByteArray(R"({"v":"1,250"})") << 0.0;
  QTest::newRow("trailing letters") << QByteArray(R"({"v":"12abc"})") << 0.0;
  QTest::newRow("words") << QByteArray(R"({"v":"abc"})") << 0.0;
  QTest::newRow("true") << QByteArray(R"({"v":true})") << 0.0;
  QTest::newRow("null") << QByteArray(R"({"v":null})") << 0.0;
  QTest::newRow("missing") << QByteArray("{}") << 0.0;
}

void ValuesTest::numericValue() {
  QFETCH(QByteArray, values);
  QFETCH(double, number);
  // numericValue sees only the record and a key, no product, so the undeclared key "v" works as
  // well as a declared one.
  QCOMPARE(::numericValue(record("items", "x", values.constData()), "v"), number);
}

void ValuesTest::readNumber_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("readable");
  QTest::addColumn<double>("number");
  // When both separators occur, the last one is the decimal mark. That is why this row and the
  // next give the same 1234.56.
  QTest::newRow("comma thousands") << "1,234.56" << true << 1234.56;
  QTest::newRow("point thousands") << "1.234,56" << true << 1234.56;
  QTest::newRow("currency") << "Rs 1,234.56" << true << 1234.56;
  QTest::newRow("euro") << "€1.234,56" << true << 1234.56;
  QTest::newRow("decimal comma") << "1,5" << true << 1.5;
  QTest::newRow("decimal comma two digits") << "1,25" << true << 1.25;
  // A single comma is judged by the digits after it: three make it a thousands separator, so 1,500
  // is 1500, while 1,5 and 1,25 are decimals.
  QTest::newRow("comma thousand") << "1,500" << true << 1500.0;
  QTest::newRow("comma millions") << "1,234,567" << true << 1234567.0;
  // A single point is a decimal mark even before three digits, so this is 1.5 and not 1500. Two
  // points without a comma fit neither reading and are refused further down.
  QTest::newRow("point is decimal") << "1.500" << true << 1.5;
  QTest::newRow("brackets") << "(200)" << true << -200.0;
  QTest::newRow("brackets with spaces") << "  (1,234.50) " << true << -1234.5;
  // Brackets mean a negative amount, and a minus inside them does not flip it back: the result
  // stays -5. An unmatched bracket, as in the next row, has no effect.
  QTest::newRow("brackets around a negative") << "(-5)" << true << -5.0;
  QTest::newRow("one bracket") << "(200" << true << 200.0;
  QTest::newRow("sign") << "-12.5" << true << -12.5;
  QTest::newRow("plus") << "+7" << true << 7.0;
  QTest::newRow("leading point") << ".5" << true << 0.5;
  QTest::newRow("inner space") << "1 234" << true << 1234.0;
  QTest::newRow("letters dropped") << "12abc" << true << 12.0;
  QTest::newRow("point thousands twice") << "1.234.567" << false << 0.0;
  // Letters are dropped, as in "12abc", but here that would leave 1.2-3 with a sign in the middle.
  // It is refused rather than read as some other number.
  QTest::newRow("exponent") << "1.2E-3" << false << 0.0;
  QTest::newRow("no digits") << "abc" << false << 0.0;
  QTest::newRow("only currency") << "Rs" << false << 0.0;
  QTest::newRow("empty") << "" << false << 0.0;
  QTest::newRow("spaces") << "   " << false << 0.0;
  QTest::newRow("empty brackets") << "()" << false << 0.0;
  QTest::newRow("trailing point") << "12." << false << 0.0;
  QTest::newRow("sign alone") << "-" << false << 0.0;
  QTest::newRow("sign inside") << "1-2" << false << 0.0;
  // Four hundred nines exceed the range of a double, which ends near 1.8e308, so the text is
  // refused instead of yielding infinity.
  QTest::newRow("not finite") << QString(400, QLatin1Char('9')) << false << 0.0;
}

void ValuesTest::readNumber() {
  QFETCH(QString, text);
  QFETCH(bool, readable);
  QFETCH(double, number);
  const auto read = ::readNumber(text);
  QCOMPARE(read.has_value(), readable);
  // An empty optional must not be dereferenced. In the unreadable rows the number column is just a
  // filler.
  if (readable) QCOMPARE(*read, number);
}

void ValuesTest::recordIds() {
  // The time is given in UTC so that the expected ids do not depend on the time zone of the
  // machine.
  const qint64 micros = QDateTime(QDate(2025, 3, 5), QTime(10, 30), QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
  // An id is the microseconds in base 36 followed by the sequence in base 36, without padding. The
  // time here is "h56yqbjpc0", so sequence 0 adds "0", and 36 adds "10" and makes the id one
  // character longer.
  QCOMPARE(recordIdFor(micros, 0), std::string("h56yqbjpc00"));
  QCOMPARE(recordIdFor(micros, 36), std::string("h56yqbjpc010"));

  // Ids come from the clock and the sequence, which grows by one per id.
  Clock::setFixedNowMicros(micros);
  RecordData data(&fixture::testProduct());
  QCOMPARE(data.newRecordId(), std::string("h56yqbjpc00"));
  QCOMPARE(data.newRecordId(), std::string("h56yqbjpc01"));
  // The id uses the sequence as it stands and raises it afterwards: 36 gives the ending "10" and
  // leaves 37 behind.
  data.idSequence = 36;
  QCOMPARE(data.newRecordId(), std::string("h56yqbjpc010"));
  QCOMPARE(data.idSequence, qint64(37));
  // The fixed time belongs to Clock, not to this RecordData, so it is cleared before other slots
  // run.
  Clock::setFixedNowMicros(std::nullopt);
}

void ValuesTest::recordNumbers_data() {
  QTest::addColumn<qint64>("counter");
  QTest::addColumn<QString>("number");
  // The counter holds the last number given out, so the next one is counter plus one, padded with
  // zeros to four digits: 41 gives JC-0042. Four is a minimum width, so 9999 goes on to JC-10000
  // and nothing is cut off.
  QTest::newRow("first") << qint64(0) << "JC-0001";
  QTest::newRow("padded") << qint64(41) << "JC-0042";
  QTest::newRow("four digits") << qint64(9998) << "JC-9999";
  QTest::newRow("grows past four digits") << qint64(9999) << "JC-10000";
  QTest::newRow("five digits") << qint64(12344) << "JC-12345";
}

void ValuesTest::recordNumbers() {
  QFETCH(qint64, counter);
  QFETCH(QString, number);
  // Numbering needs a table with a number prefix. The tables of testProduct set none, so the
  // workshop's jobs are used.
  RecordData data(&workshopDefinition());
  // With 0 the counter is left unset, so the first row also checks that a missing counter starts
  // at one.
  if (counter) data.setCounter("jobs", counter);
  QCOMPARE(QString::fromStdString(data.nextNumber("jobs")), number);
  // Asking for a number uses it up: the counter has moved on by one after the call.
  QCOMPARE(data.counter("jobs"), counter + 1);
}

QTEST_GUILESS_MAIN(ValuesTest)
#include "values_test.moc"

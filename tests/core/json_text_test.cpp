// The one JSON text form: every stored document and every digest depends on it byte for byte.

#include "json.h"
#include "json.h"

#include <QTest>

#include <limits>

Q_DECLARE_METATYPE(Json)

namespace {
// A row whose value is read from JSON text, as values from documents are.
void read(const char *name, const QByteArray &input, const QByteArray &written) {
  const auto value = parseJson(input.toStdString());
  QVERIFY2(value, name);
  QTest::newRow(name) << *value << written;
}
// A row whose value was computed in the program.
void computed(const char *name, double value, const QByteArray &written) { QTest::newRow(name) << Json(value) << written; }
} // namespace

class JsonTextTest : public QObject {
  Q_OBJECT
private slots:
  void writesTheTextForm_data();
  void writesTheTextForm();
  void readsAsTheLibraryParserDoes_data();
  void readsAsTheLibraryParserDoes();
};

void JsonTextTest::writesTheTextForm_data() {
  QTest::addColumn<Json>("value");
  QTest::addColumn<QByteArray>("written");

  // Layout and order.
  read("compact", "{ \"a\" : [ 1 , 2 ] ,\n \"b\" : { } , \"c\" : [ ] }", "{\"a\":[1,2],\"b\":{},\"c\":[]}");
  read("insertion order kept", "{\"z\":1,\"a\":2,\"m\":3}", "{\"z\":1,\"a\":2,\"m\":3}");
  read("literals", "[true,false,null]", "[true,false,null]");

  // Texts: only the quotation mark, the backslash and control characters are escaped.
  read("short escapes", R"(["\b\t\n\f\r"])", R"(["\b\t\n\f\r"])");
  read("quote and backslash", R"(["say \"hi\" \\ bye"])", R"(["say \"hi\" \\ bye"])");
  read("other controls as lower-case u escapes", R"(["\u0000\u0001\u000B\u001F"])",
       QByteArray(R"(["\u0000\u0001\u000b\u001f"])"));
  read("delete is not below 32", R"(["\u007f"])", "[\"\x7f\"]");
  read("slash as itself", R"(["a\/b/c"])", R"(["a/b/c"])");
  read("non-ASCII as itself", R"(["\u00e9 \u20ac \ud83d\ude00 \u2028"])",
       "[\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x80\xa8\"]");
  read("escaped member names", R"({"a\tb":"\"","":1})", R"({"a\tb":"\"","":1})");

  // Whole numbers stay whole; whole reals keep their ".0".
  read("integer 1250", "1250", "1250");
  read("real 1250.0", "1250.0", "1250.0");
  read("real 1250.50", "1250.50", "1250.5");
  read("real written with an exponent", "1.25e3", "1250.0");
  read("negative integer", "-1500", "-1500");
  read("negative whole real", "-20.0", "-20.0");
  read("negative fraction", "-0.75", "-0.75");
  read("zero real", "0.0", "0.0");
  read("largest int64", "9223372036854775807", "9223372036854775807");
  read("smallest int64", "-9223372036854775808", "-9223372036854775808");
  read("integer beyond 64 bits is a real", "123456789012345678901234567890", "1.2345678901234568e+29");
  computed("computed whole real", 1250.0, "1250.0");

  // Shortest round-trip reals.
  read("0.1", "0.1", "0.1");
  computed("1/3", 1.0 / 3, "0.3333333333333333");
  computed("0.1 + 0.2", 0.1 + 0.2, "0.30000000000000004");
  read("many digits", "1234567.891", "1234567.891");

  // The exponent form exactly where JavaScript prints one.
  computed("1e21", 1e21, "1e+21");
  read("1.5e21", "1500000000000000000000.0", "1.5e+21");
  read("-1e21", "-1e21", "-1e+21");
  computed("real 1e20", 1e20, "100000000000000000000.0");
  read("just below 1e21", "999999999999999900000.0", "999999999999999900000.0");
  read("0.000001", "1e-6", "0.000001");
  read("0.0000015", "0.0000015", "0.0000015");
  computed("1e-7", 1e-7, "1e-7");
  read("1.5e-7", "1.5E-7", "1.5e-7");
  read("-1.5e-7", "-0.00000015", "-1.5e-7");
  read("largest real", "1.7976931348623157e308", "1.7976931348623157e+308");
  read("smallest real", "5e-324", "5e-324");
  computed("not finite", std::numeric_limits<double>::infinity(), "null");

  // Whole documents come back byte for byte.
  const QByteArray jobs =
      "[{\"id\":\"h56yqbjpc00\",\"vehicle\":\"h56yqbjpc01\",\"date\":\"2025-03-05\",\"odo\":45000,"
      "\"complaint\":\"Brakes \\\"squeal\\\"\\nat speed\",\"labour\":1250.0,\"discount\":0,\"mechanic\":null,"
      "\"status\":\"Checked in\",\"number\":\"JC-0001\",\"delivered\":\"2025-03-06\"},"
      "{\"id\":\"x\",\"extra\":{\"nested\":[1,2.5,\"\xe0\xa4\x85\"]},\"flag\":true}]";
  read("table document", jobs, jobs);
  const QByteArray settings = "{\"business\":\"Sharma Motors / Pune\",\"currency\":\"\xe2\x82\xb9\",\"decimals\":2}";
  read("settings document", settings, settings);
}

void JsonTextTest::writesTheTextForm() {
  QFETCH(Json, value);
  QFETCH(QByteArray, written);
  QCOMPARE(QByteArray::fromStdString(jsonText(value)), written);
  if (written == "null") return;
  // What was written reads back to a value that is written the same way again.
  const auto again = parseJson(written.toStdString());
  QVERIFY(again);
  QCOMPARE(QByteArray::fromStdString(jsonText(*again)), written);
}

namespace {
// Same value and the same kind of number at every place: the text form depends on both.
bool sameKinds(const Json &a, const Json &b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object())
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
      if (x.key() != y.key() || !sameKinds(*x, *y)) return false;
  if (a.is_array())
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!sameKinds(a[i], b[i])) return false;
  return a == b;
}
} // namespace

// Our reader builds objects its own way; every value must still be the library parser's, a
// repeated key keeping its first place and its last value, in small objects and in large ones,
// and a text it refuses must fail as the library's parser fails.
void JsonTextTest::readsAsTheLibraryParserDoes_data() {
  QTest::addColumn<QByteArray>("text");
  QByteArray many = "{";
  for (int i = 0; i < 100; ++i) many += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
  many += "\"k7\":\"again\",\"k99\":[1],\"last\":{}}";
  QTest::newRow("records") << QByteArray(R"([{"id":"a1","qty":1.0,"price":3050,"n":-2,"u":18446744073709551615,"x":null},{"id":"b2","tags":[1,[2,[]],{}],"on":true}])");
  QTest::newRow("repeated member keeps its first place, last value") << QByteArray(R"({"a":1,"b":2,"a":{"c":3},"b":[4]})");
  QTest::newRow("repeated key in a large object") << many;
  QTest::newRow("record list shapes")
      << QByteArray(R"([{"id":"a","x":{"id":"inner"}},3,{"x":1},{"id":"b","y":2,"id":"c","z":[{"id":"d"}]},null,[{"id":"e"}],{"id":null}])");
  QTest::newRow("repeated key nested") << QByteArray(R"({"x":{"y":1,"y":2},"x":{"z":3}})");
  QTest::newRow("nested, same depth reused") << QByteArray(R"({"t":[{"a":{"b":1}},{"c":{"d":2,"e":3}},{"f":{}}],"g":{"h":[[],[1]]}})");
  QTest::newRow("scalar document") << QByteArray("  -0.0 ");
  QTest::newRow("integer beyond 64 bits") << QByteArray("[123456789012345678901234567890]");
  QTest::newRow("escapes") << QByteArray(R"({"\u00e9\n":"\ud83d\ude00"})");
  QTest::newRow("cut off") << QByteArray(R"({"a":[1,2)");
  QTest::newRow("trailing text") << QByteArray(R"({"a":1} x)");
  QTest::newRow("bad member name") << QByteArray(R"({"a":1,2:3})");
  QTest::newRow("empty") << QByteArray("");
  QTest::newRow("number out of range") << QByteArray(R"({"a":[1e999]})");
}

void JsonTextTest::readsAsTheLibraryParserDoes() {
  QFETCH(QByteArray, text);
  const std::string_view view(text.constData(), std::size_t(text.size()));
  std::optional<Json> expected;
  std::string expectedError;
  try {
    expected = Json::parse(view.begin(), view.end());
  } catch (const Json::exception &e) {
    expectedError = e.what();
  }
  const std::optional<Json> quiet = parseJson(view);
  QCOMPARE(quiet.has_value(), expected.has_value());
  try {
    const Json read = parseJsonExact(view);
    QVERIFY2(expected, "read what the library refuses");
    QVERIFY(sameKinds(read, *expected));
    QVERIFY(sameKinds(*quiet, *expected));
    QCOMPARE(jsonText(read), jsonText(*expected));
  } catch (const Json::exception &e) {
    // The same error at the same byte, and of the same kind (a backup tells the two apart).
    QCOMPARE(std::string(e.what()), expectedError);
  }
  // Read as a table: the same values, less each record's id, which comes out beside it; each
  // record's values made at their exact size.
  std::vector<Json> ids;
  const std::optional<Json> records = parseRecordList(view, ids);
  QCOMPARE(records.has_value(), expected.has_value());
  if (expected) {
    Json without = *expected;
    std::vector<Json> expectedIds;
    if (without.is_array())
      for (Json &element : without) {
        expectedIds.emplace_back();
        if (!element.is_object()) continue;
        if (auto it = element.find("id"); it != element.end()) {
          expectedIds.back() = *it;
          element.erase(it);
        }
        const auto &members = element.get_ref<const Json::object_t &>();
        QCOMPARE(members.size(), (*records)[expectedIds.size() - 1].get_ref<const Json::object_t &>().capacity());
      }
    QCOMPARE(jsonText(*records), jsonText(without));
    QCOMPARE(jsonText(Json(ids)), jsonText(Json(expectedIds)));
  }
  if (expected && text.size() > 1 && (text.front() == '{' || text.front() == '[')) {
    // Broken text is refused, whatever was built before the fault.
    QVERIFY(!parseJson(view.substr(0, view.size() - 1)));
    QVERIFY(!parseJson(std::string(view) + ","));
  }
}

QTEST_GUILESS_MAIN(JsonTextTest)
#include "json_text_test.moc"

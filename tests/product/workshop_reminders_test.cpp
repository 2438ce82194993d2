// Reminders by message: phone numbers in international form, the template's placeholders, the
// links' encoding and which vehicles are due.

#include "workshop_dashboard.h"
#include "workshop_fixture.h"
#include "workshop_reminders.h"

#include <QTest>
#include <QUrlQuery>

using namespace fixture;

// Checks how a vehicle due for service becomes a reminder: the phone number, the text, the links
// that carry it and the report that lists it. The table-driven tests pass values straight to the
// product's functions, while the message and report tests build a Workshop in which a job card's
// nextservice date makes the vehicle due. Records are not shared between tests; the fixed today
// is, set before the first test and cleared after the last.
class TestWorkshopReminders : public QObject {
  Q_OBJECT

private slots:
  // The report and the action's isVisible are passed no date, so the clock has to stand on the day
  // that day() counts from.
  void initTestCase() { Clock::setFixedToday(fixedToday); }
  void cleanupTestCase() { Clock::setFixedToday(std::nullopt); }

  void internationalPhone_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("digits");  // empty: cannot be formed
    QTest::addColumn<QString>("problem"); // the start of the sentence saying why
    QTest::newRow("Pakistani mobile") << "0300-1234567" << "+92" << "923001234567" << "";
    QTest::newRow("Pakistani landline, brackets") << "(042) 3576 1234" << "92" << "924235761234" << "";
    // The code may carry its own 00 and the number its trunk 0. Both go, so 0092 and 0321 555 0111
    // give 92 followed by 3215550111.
    QTest::newRow("Pakistani, code as 0092") << "0321 555 0111" << "0092" << "923215550111" << "";
    QTest::newRow("Kenyan mobile") << "0712 345 678" << "+254" << "254712345678" << "";
    QTest::newRow("Kenyan without trunk 0") << "712345678" << "+254" << "254712345678" << "";
    QTest::newRow("Indonesian mobile") << "0812-3456-7890" << "+62" << "6281234567890" << "";
    QTest::newRow("Indonesian, code without +") << "62 812 3456 7890" << "+62" << "6281234567890" << "";
    // Ten digits that happen to start with 91 still get the code, while the twelve digits of the
    // next row already carry it. Testing only whether the number starts with the code would fail
    // one of the two.
    QTest::newRow("Indian mobile beginning with the code's digits") << "91234 56789" << "+91" << "919123456789" << "";
    QTest::newRow("Indian, code without +") << "91 91234 56789" << "+91" << "919123456789" << "";
    QTest::newRow("international +") << "+92 300 1234567" << "" << "923001234567" << "";
    // A leading 00 marks the number as international just as + does, so the +92 of the settings is
    // not applied.
    QTest::newRow("international 00, other country") << "00254 712 345678" << "+92" << "254712345678" << "";
    QTest::newRow("international wins over the code") << "+62 812 3456 7890" << "+92" << "6281234567890" << "";
    // Digits of other scripts count as digits and come out as ASCII, which the links need.
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("٠٣٠٠ ١٢٣٤٥٦٧") << "+92" << "923001234567" << "";
    QTest::newRow("no phone") << "  " << "+92" << "" << "This vehicle has no owner phone.";
    QTest::newRow("national without code") << "0300 1234567" << "" << ""
                                           << "Set the country calling code in Settings";
    QTest::newRow("code not a code") << "0300 1234567" << "Pakistan" << ""
                                     << "The country calling code Pakistan in Settings";
    // Calling codes have at most three digits, so five are refused although the phone number
    // itself is fine.
    QTest::newRow("code too long") << "0300 1234567" << "+92345" << "" << "The country calling code +92345";
    QTest::newRow("letters") << "0300 CALL NOW" << "+92" << "" << "The phone number 0300 CALL NOW cannot";
    QTest::newRow("extension") << "+92 42 3576 1234 ext 5" << "+92" << "" << "The phone number";
    // The number is international and needs no code, so its length alone makes it fail. The next
    // row does the same at the other end, with 18 digits where the international limit is 15.
    QTest::newRow("too short") << "+92 12" << "" << "" << "The phone number +92 12 cannot";
    QTest::newRow("too long") << "+92 300 1234567 891011" << "" << "" << "The phone number";
    // No country code begins with 0, so the + cannot be taken at its word, and the number is not
    // read as a national one instead.
    QTest::newRow("plus then 0") << "+0300 1234567" << "+92" << "" << "The phone number";
    QTest::newRow("only marks") << "--- ()" << "+92" << "" << "The phone number";
  }
  void internationalPhone() {
    QFETCH(QString, phone);
    QFETCH(QString, code);
    QFETCH(QString, digits);
    QFETCH(QString, problem);
    // The leading :: is needed because this slot has the same name and hides the free function.
    const InternationalPhone formed = ::internationalPhone(phone, code);
    QCOMPARE(formed.digits, digits);
    // A number that can be formed must come without a problem, and one that cannot must say why.
    // Only the start of the sentence is compared after that.
    QCOMPARE(formed.problem.isEmpty(), problem.isEmpty());
    QVERIFY2(problem.isEmpty() || formed.problem.english().startsWith(problem), qPrintable(formed.problem.english()));
  }

  void message_data() {
    QTest::addColumn<QString>("reminder"); // the setting; empty: the default
    QTest::addColumn<QString>("business");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default") << "" << "Ali Motors" << "Sana" << 5
                             << "Hello Sana, this is Ali Motors: your Civic LEA-1 is due for its next service on 10 March "
                                "2025, and we would be glad to see you.";
    QTest::newRow("default before the business is named") << "" << "" << "Sana" << 5
                                                          << "Hello Sana, your Civic LEA-1 is due for its next service on "
                                                             "10 March 2025, and we would be glad to see you.";
    QTest::newRow("every placeholder") << "{owner}|{vehicle}|{date}|{days}|{business}" << "Ali Motors" << "Sana" << 5
                                       << "Sana|Civic LEA-1|10 March 2025|5|Ali Motors";
    // The days count from today to the service date, so a service due on 21 February reads -12 on
    // 5 March.
    QTest::newRow("overdue days") << "{days} days" << "Ali Motors" << "Sana" << -12 << "-12 days";
    QTest::newRow("unknown placeholder stays") << "Hi {name}, {owner}" << "Ali Motors" << "Sana" << 0 << "Hi {name}, Sana";
    // The owner's name itself looks like placeholders. Filling has to be one pass over the
    // template, since replacing one name after another would also fill the text just put in.
    QTest::newRow("a value is not filled again") << "{owner} on {date}" << "Ali Motors" << "{date} {business}" << 0
                                                 << "{date} {business} on 5 March 2025";
    // Only the inner {owner} is a placeholder: the outer braces stay as text, and so does a brace
    // that is not closed.
    QTest::newRow("braces that name nothing") << "{} {{owner}} {owner" << "Ali Motors" << "Sana" << 0 << "{} {Sana} {owner";
    QTest::newRow("white space only is the default") << "   " << "Ali Motors" << "Sana" << 0
                                                     << "Hello Sana, this is Ali Motors: your Civic LEA-1 is due for its "
                                                        "next service on 5 March 2025, and we would be glad to see you.";
  }
  void message() {
    QFETCH(QString, reminder);
    QFETCH(QString, business);
    QFETCH(QString, owner);
    QFETCH(int, offset);
    QFETCH(QString, expected);
    Workshop w;
    w.data.settings = {{"business", business.toStdString()}, {"reminder", reminder.toStdString()}};
    const auto v = w.vehicle("LEA-1", {{"owner", owner.toStdString()}});
    w.job(v, {{"nextservice", day(offset)}});
    const auto due = dueService(w.get("vehicles", v), w.data, fixedToday);
    // A failed QVERIFY leaves the slot, so due is not dereferenced below when it holds nothing.
    QVERIFY(due);
    // The C locale keeps the month names in English whatever the machine's own locale is.
    QCOMPARE(reminderMessage(w.data, *due, QLocale::c()), expected);
  }

  void linkEncoding_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("encoded");
    // Left as they are, & would start another parameter, # would end the query and + could be read
    // as a space.
    QTest::newRow("ampersand, hash, plus") << "A&B #1 +x=y?" << QByteArray("A%26B%20%231%20%2Bx%3Dy%3F");
    QTest::newRow("Arabic") << QString::fromUtf8("سلام") << QByteArray("%D8%B3%D9%84%D8%A7%D9%85");
    // The emoji is two UTF-16 units in the QString but one character of four UTF-8 bytes, hence
    // four escapes.
    QTest::newRow("emoji") << QString::fromUtf8("ok 😀") << QByteArray("ok%20%F0%9F%98%80");
    QTest::newRow("line break and percent") << "50%\noff" << QByteArray("50%25%0Aoff");
  }
  void linkEncoding() {
    QFETCH(QString, message);
    QFETCH(QByteArray, encoded);
    const QUrl whatsApp = whatsAppLink(QStringLiteral("923001234567"), message);
    const QUrl sms = smsLink(QStringLiteral("923001234567"), message);
    // The two links write the same digits differently: wa.me takes them bare, sms: with a + in
    // front.
    QCOMPARE(whatsApp.toEncoded(), "https://wa.me/923001234567?text=" + encoded);
    QCOMPARE(sms.toEncoded(), "sms:+923001234567?body=" + encoded);
    // What the receiving app reads back is the message as written.
    QCOMPARE(QUrlQuery(whatsApp).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), message);
    QCOMPARE(QUrlQuery(sms).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), message);
  }

  void reportNotesTheDaySent() {
    Workshop w;
    const auto sent = w.vehicle("SENT", {{"remindedon", day(-2)}});
    const auto notYet = w.vehicle("NOT-YET");
    w.job(sent, {{"nextservice", day(3)}});
    w.job(notYet, {{"nextservice", day(-1)}});
    const ReportResult r = serviceRemindersReport(w.data);
    // NOT-YET was stored second but comes first: its service was due yesterday, the other's is in
    // three days.
    QCOMPARE(r.rowIds, (std::vector<std::string>{notYet, sent}));
    // Column 6 is the day the reminder was sent, an empty cell when the vehicle has no remindedon
    // value.
    QCOMPARE(r.rows[0][6], Cell());
    QCOMPARE(r.rows[1][6], Cell(fixedToday.addDays(-2)));
    // The action is offered on the same vehicles the report lists.
    const RecordAction &send = workshopDefinition().tableByKey("vehicles").actions.at(0);
    QCOMPARE(send.label, QStringLiteral("Send reminder"));
    QCOMPARE(send.choices, (QStringList{"WhatsApp", "SMS"}));
    QVERIFY(send.isVisible(w.get("vehicles", sent), w.data));
    const auto later = w.vehicle("LATER");
    // A service 31 days ahead is too far off for the action to be offered, whereas the one 3 days
    // ahead was.
    w.job(later, {{"nextservice", day(31)}});
    QVERIFY(!send.isVisible(w.get("vehicles", later), w.data));
  }
};

// Nothing here needs a window, so the tests run on a core application without a display.
QTEST_GUILESS_MAIN(TestWorkshopReminders)
#include "workshop_reminders_test.moc"

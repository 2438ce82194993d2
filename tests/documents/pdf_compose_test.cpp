// The composed PDF as other programs read it: poppler's pdftotext, pdffonts and pdfinfo.

#include "print_painter.h"
#include "values.h"

#include "poppler_tools.h"

#include <QTest>

namespace {

const QString arabicName = QStringLiteral("محمد عمران");
const QString urduName = QStringLiteral("گاڑی");

PrintDocument invoice() {
  PrintDocument doc;
  doc.title = QStringLiteral("Invoice");
  doc.number = QStringLiteral("JC-0007");
  doc.dateText = QStringLiteral("05 Mar 2025");
  const QString dot = QStringLiteral(" · ");
  doc.infoRows = {{QStringLiteral("Customer"), joinIsolated({arabicName, QStringLiteral("0300 1234567")}, dot)},
                  {QStringLiteral("Vehicle"), joinIsolated({QStringLiteral("LEA-4512"), urduName}, dot)}};
  PrintTable table;
  table.headings = {QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Price"), QStringLiteral("Amount")};
  table.rightAligned = {1, 2, 3};
  table.rows = {{QStringLiteral("Engine oil 4L"), QStringLiteral("1"), QStringLiteral("9,800"), QStringLiteral("9,800")},
                {QStringLiteral("Labour: ") + isolated(QStringLiteral("Oil, filter and inspection")), QStringLiteral("1"),
                 QStringLiteral("2,500"), QStringLiteral("2,500")}};
  doc.tables = {table};
  doc.totalsRows = {{QStringLiteral("Total"), QStringLiteral("Rs 12,300")}};
  doc.note = QStringLiteral("Next service due on ") + isolated(QStringLiteral("12 Mar 2026")) + QLatin1Char('.');
  doc.signatureLabels = {QStringLiteral("Customer"), QStringLiteral("Workshop")};
  return doc;
}

PrintDocument withNote(const QString &note) {
  PrintDocument doc;
  doc.title = QStringLiteral("Job card");
  doc.note = note;
  return doc;
}

QList<PdfWord> wordsOf(const QList<PdfWord> &words, const QStringList &texts) {
  QList<PdfWord> out;
  for (const QString &text : texts)
    for (const PdfWord &word : words)
      if (word.text == text) out.append(word);
  return out;
}

const Letterhead letterhead{QStringLiteral("Rafiq Motors"), QStringLiteral("Plot 4, Mall Road, Lahore"),
                            QStringLiteral("042 111 222"), QStringLiteral("Thank you for your business")};

} // namespace

class PdfComposeTest : public QObject {
  Q_OBJECT

private slots:
  void textIsThere() {
    const QString text = poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout")}, composePdf(invoice(), letterhead));
    for (const char *expected : {"Rafiq Motors", "Plot 4, Mall Road, Lahore", "042 111 222", "INVOICE", "JC-0007",
                                 "05 Mar 2025", "Customer", "Engine oil 4L", "9,800", "Labour: Oil, filter and inspection",
                                 "Total", "Rs 12,300", "Next service due on 12 Mar 2026.", "Workshop",
                                 "Thank you for your business", "Page 1 of 1"})
      QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
    // The isolates around values steer the layout and are neither drawn nor read back.
    QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[\\x{2066}-\\x{2069}]"))), qPrintable(text));
  }

  // Both Public Sans faces and the Arabic fallback are embedded; nothing else is used, not even for
  // the isolates around values, which none of them has.
  void fontsAreEmbedded() {
    const auto used = pdfFonts(composePdf(invoice(), letterhead));
    QCOMPARE(used.keys(), (QStringList{QStringLiteral("NotoNaskhArabic-Regular"), QStringLiteral("PublicSans-Bold"),
                                       QStringLiteral("PublicSans-Regular")}));
    for (const QString &embedded : used) QCOMPARE(embedded, QStringLiteral("yes"));
  }

  // Arabic and Urdu names come out as their letters (shaped by the Arabic font), not as boxes.
  void arabicScriptPrints() {
    PrintDocument doc;
    doc.title = QStringLiteral("Job card");
    doc.infoRows = {{QStringLiteral("Customer"), arabicName}};
    const QByteArray pdf = composePdf(doc, {});
    QVERIFY(pdfFonts(pdf).contains(QStringLiteral("NotoNaskhArabic-Regular")));
    const QString text = poppler(QStringLiteral("pdftotext"), {}, pdf);
    // Readers may give the words in visual order; each word's letters must be there.
    for (const QString &word : arabicName.split(QLatin1Char(' '))) {
      QString reversed = word;
      std::reverse(reversed.begin(), reversed.end());
      QVERIFY2(text.contains(word) || text.contains(reversed), qPrintable(text));
    }
    QVERIFY(!text.contains(QChar(0xFFFD)));
  }

  void documentInformation() {
    const QString info = poppler(QStringLiteral("pdfinfo"), {}, composePdf(invoice(), letterhead));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Title: +Invoice\n"))), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("CreationDate: +\\S"))), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size: +595\\.\\d* x 841\\.\\d* pts \\(A4\\)"))) ||
                 info.contains(QRegularExpression(QStringLiteral("Page size: +595 x 842 pts \\(A4\\)"))),
             qPrintable(info));
    QVERIFY(info.contains(QRegularExpression(QStringLiteral("Pages: +1\n"))));
    // Written by the program's own writer, not handed to Qt's for a font it could not embed.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Producer: +Torquell\n"))), qPrintable(info));
  }

  // The margins hold on paper: the letterhead starts at the top-left margin, the footer ends
  // above the bottom one.
  void margins() {
    const QList<PdfWord> words = pdfWords(composePdf(invoice(), letterhead));
    const auto word = [&](const QString &text) {
      const QList<PdfWord> found = wordsOf(words, {text});
      return found.isEmpty() ? QRectF() : found.front().box;
    };
    const QRectF business = word(QStringLiteral("Rafiq"));
    QVERIFY(qAbs(business.left() - 36) < 0.05);
    QVERIFY(qAbs(business.top() - 36) < 0.5);
    const QRectF title = word(QStringLiteral("INVOICE"));
    QVERIFY(qAbs(title.right() - (595.28 - 36)) < 0.5);
    const QRectF page = word(QStringLiteral("Page"));
    QVERIFY(page.bottom() <= 841.89 - 30 + 0.5);
    QVERIFY(page.bottom() > 841.89 - 30 - 12);
  }

  // Words that fonts draw with ligatures (fi, ffl, Allah) or joined forms (lam-alef, initial and
  // final letters) are read back letter for letter, not as compatibility characters, reversed
  // letters or gaps.
  void readsBackAsTyped_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("fi") << QStringLiteral("Oil filter");
    QTest::newRow("ffi") << QStringLiteral("office");
    QTest::newRow("ff, fl, ffl") << QStringLiteral("Staff baffle, fluffy waffles");
    QTest::newRow("lam-alef after a joining letter") << QStringLiteral("سلام");
    QTest::newRow("lam-alef after alef") << QStringLiteral("الاسم");
    QTest::newRow("Urdu, lam-alef first") << QStringLiteral("لاہور روڈ");
    QTest::newRow("Urdu name") << QStringLiteral("حمزہ فاروقی");
    QTest::newRow("Arabic, optional Allah ligature") << QStringLiteral("عبد الله");
    QTest::newRow("Urdu, optional Allah ligature") << QStringLiteral("عبداللہ خان");
    QTest::newRow("Japanese, from a font with other outlines") << QStringLiteral("山田 太郎 様");
  }

  void readsBackAsTyped() {
    QFETCH(QString, text);
    const QStringList lines = extractedLines(composePdf(withNote(text), {}));
    QVERIFY2(lines.contains(text), qPrintable(lines.join(QLatin1Char('|'))));
  }

  // A business name in Arabic script is printed bold from the regular Arabic face, and still reads
  // back once, as typed.
  void boldArabicScript_data() {
    QTest::addColumn<QString>("business");
    QTest::newRow("Arabic") << QStringLiteral("ورشة الأمل");
    QTest::newRow("Urdu") << QStringLiteral("رفیق موٹرز");
  }

  void boldArabicScript() {
    QFETCH(QString, business);
    const QByteArray pdf = composePdf(withNote(QStringLiteral("Note")), {business, {}, {}, {}});
    const QStringList lines = extractedLines(pdf);
    QCOMPARE(lines.filter(business).size(), 1);
    QVERIFY2(lines.contains(business), qPrintable(lines.join(QLatin1Char('|'))));
  }

  // Owner and phone joined as an invoice prints them: each reads in its own direction, so the
  // phone's parts stay in order after an Arabic or Urdu name, and the name's words in theirs.
  void customerLine_data() {
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("rightToLeft");
    QTest::newRow("Latin") << QStringLiteral("Hamza Farooqi") << QStringLiteral("+92 321 5550110") << false;
    QTest::newRow("Arabic") << QStringLiteral("محمد عمران") << QStringLiteral("+92 300 1234567") << true;
    QTest::newRow("Urdu") << QStringLiteral("حمزہ فاروقی") << QStringLiteral("+92 321 5550110") << true;
  }

  void customerLine() {
    QFETCH(QString, owner);
    QFETCH(QString, phone);
    QFETCH(bool, rightToLeft);
    PrintDocument doc;
    doc.title = QStringLiteral("Invoice");
    doc.infoRows = {{QStringLiteral("Customer"), joinIsolated({owner, phone}, QStringLiteral(" · "))}};
    const QByteArray pdf = composePdf(doc, {});

    // -bbox gives each word's letters in page order: a right-to-left word comes reversed.
    QStringList ownerWords = owner.split(QLatin1Char(' '));
    if (rightToLeft)
      for (QString &word : ownerWords) std::reverse(word.begin(), word.end());
    const QStringList phoneWords = phone.split(QLatin1Char(' '));
    const QList<PdfWord> words = pdfWords(pdf);
    const QList<PdfWord> name = wordsOf(words, ownerWords);
    const QList<PdfWord> number = wordsOf(words, phoneWords);
    const QList<PdfWord> dot = wordsOf(words, {QStringLiteral("·")});
    QCOMPARE(name.size(), ownerWords.size());
    QCOMPARE(number.size(), phoneWords.size());
    QCOMPARE(dot.size(), 1);
    // On the page: the name, the dot, then the phone, left to right.
    for (const PdfWord &w : name) QVERIFY(w.box.right() <= dot.front().box.left() + 0.01);
    QVERIFY(dot.front().box.right() <= number.front().box.left() + 0.01);
    for (qsizetype i = 1; i < number.size(); ++i) QVERIFY(number[i - 1].box.right() <= number[i].box.left() + 0.01);
    // A right-to-left name starts at the right.
    const bool startsRight = name.front().box.left() > name.back().box.left();
    QCOMPARE(startsRight, rightToLeft);
    const QString read = extractedLines(pdf).join(QLatin1Char(' '));
    QVERIFY2(read.contains(phone) && read.contains(owner), qPrintable(read));
  }

  // The second page of two repeats the table heading and carries its page text.
  void secondPage() {
    PrintDocument doc;
    doc.title = QStringLiteral("Parts used");
    PrintTable table;
    table.headings = {QStringLiteral("Part"), QStringLiteral("Quantity")};
    table.rightAligned = {1};
    for (int i = 1; i <= 45; ++i) table.rows.push_back({QStringLiteral("Part number %1").arg(i), QString::number(i)});
    doc.tables = {table};
    const QByteArray pdf = composePdf(doc, {});
    QVERIFY(poppler(QStringLiteral("pdfinfo"), {}, pdf).contains(QRegularExpression(QStringLiteral("Pages: +2\n"))));
    const QString second = poppler(QStringLiteral("pdftotext"),
                                   {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2")}, pdf);
    QVERIFY2(second.contains(QStringLiteral("Page 2 of 2")), qPrintable(second));
    QVERIFY(second.contains(QStringLiteral("Quantity")));
    QVERIFY(second.contains(QStringLiteral("Part number 45")));
    QVERIFY(!second.contains(QStringLiteral("Part number 1\n")));
  }
};

QTEST_MAIN(PdfComposeTest)
#include "pdf_compose_test.moc"

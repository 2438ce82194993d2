// The composed PDF as other programs read it: poppler's pdftotext, pdffonts and pdfinfo.

#include "print_painter.h"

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
  doc.infoRows = {{QStringLiteral("Customer"), arabicName + QStringLiteral(" · 0300 1234567")},
                  {QStringLiteral("Vehicle"), QStringLiteral("LEA-4512 · ") + urduName}};
  PrintTable table;
  table.headings = {QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Price"), QStringLiteral("Amount")};
  table.rightAligned = {1, 2, 3};
  table.rows = {{QStringLiteral("Engine oil 4L"), QStringLiteral("1"), QStringLiteral("9,800"), QStringLiteral("9,800")},
                {QStringLiteral("Labour: Oil, filter and inspection"), QStringLiteral("1"), QStringLiteral("2,500"),
                 QStringLiteral("2,500")}};
  doc.tables = {table};
  doc.totalsRows = {{QStringLiteral("Total"), QStringLiteral("Rs 12,300")}};
  doc.note = QStringLiteral("Next service due on 12 Mar 2026.");
  doc.signatureLabels = {QStringLiteral("Customer"), QStringLiteral("Workshop")};
  return doc;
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
  }

  // Both Public Sans faces and the Arabic fallback are embedded; nothing else is used.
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
  }

  // The margins hold on paper: the letterhead starts at the top-left margin, the footer ends
  // above the bottom one.
  void margins() {
    const QString boxes = poppler(QStringLiteral("pdftotext"), {QStringLiteral("-bbox")}, composePdf(invoice(), letterhead));
    const auto word = [&](const QString &text) {
      static const QRegularExpression pattern(
          QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
      for (auto it = pattern.globalMatch(boxes); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(5) == text)
          return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                        QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
      }
      return QRectF();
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

// Writing the drawn text of each glyph into a PDF from Qt's writer.

#include "pdf_text_map.h"
#include "print_fonts.h"
#include "print_text.h"

#include "poppler_tools.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

namespace {

// A one-page PDF that draws the text's glyphs once for every entry of copies, each copy on a line
// of its own.
QByteArray drawnPdf(const QString &text, int copies) {
  QTextLayout layout(text, printFont(printFonts().families, 12, false));
  layout.setTextOption(printTextOption(QTextOption::NoWrap));
  layout.beginLayout();
  layout.createLine().setLineWidth(1000);
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int copy = 0; copy < copies; ++copy) painter.drawGlyphRun(QPointF(40, 40 + 30 * copy), runs.front());
  }
  return buffer.data();
}

} // namespace

Q_DECLARE_METATYPE(DrawnText)

class PdfTextMapTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { QVERIFY(printFonts().bundled); }

  // A glyph reads back as the text it was drawn for most often; ties go to the first in code
  // order, so the same drawing always makes the same file.
  void mostFrequentTextWins() {
    const QByteArray pdf = drawnPdf(QStringLiteral("abab"), 2);
    const DrawnText drawn{{{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x"), QStringLiteral("z")},
                           {QStringLiteral("x"), QStringLiteral("z"), QStringLiteral("w"), QStringLiteral("y")}}};
    const QByteArray mapped = withDrawnText(pdf, drawn);
    QCOMPARE(extractedLines(mapped), (QStringList{QStringLiteral("xyxy"), QStringLiteral("xyxy")}));
    QCOMPARE(withDrawnText(pdf, drawn), mapped);
  }

  // Several letters for one glyph read back in their order.
  void glyphForSeveralLetters() {
    const QByteArray pdf = drawnPdf(QStringLiteral("ab"), 1);
    const QByteArray mapped = withDrawnText(pdf, {{{QStringLiteral("ffi"), QStringLiteral("ce")}}});
    QCOMPARE(extractedLines(mapped), QStringList{QStringLiteral("ffice")});
    QVERIFY(pdfWords(mapped).size() == 1);
  }

  // Anything that does not match the drawing one for one leaves the file as Qt wrote it.
  void mismatchLeavesPdfAlone_data() {
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<DrawnText>("drawn");
    const QByteArray pdf = drawnPdf(QStringLiteral("ab"), 1);
    const QStringList two{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("no pages") << pdf << DrawnText{};
    QTest::newRow("two pages") << pdf << DrawnText{{two}, {two}};
    QTest::newRow("a run too many") << pdf << DrawnText{{two, two}};
    QTest::newRow("a glyph too many") << pdf << DrawnText{{two + QStringList{QStringLiteral("c")}}};
    QTest::newRow("not a PDF") << QByteArray("%PDF-1.4\nnothing else") << DrawnText{{two}};
    QTest::newRow("cross-reference cut off") << pdf.left(pdf.lastIndexOf("trailer")) << DrawnText{{two}};
  }

  void mismatchLeavesPdfAlone() {
    QFETCH(QByteArray, pdf);
    QFETCH(DrawnText, drawn);
    QCOMPARE(withDrawnText(pdf, drawn), pdf);
  }

  // The rewritten file is whole: its cross-reference table points at every object.
  void rewrittenFileIsWhole() {
    const QByteArray mapped =
        withDrawnText(drawnPdf(QStringLiteral("ab"), 1), {{{QStringLiteral("p"), QStringLiteral("q")}}});
    const QString info = popplerRaw(QStringLiteral("pdfinfo"), {}, mapped);
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages: +1\n"))), qPrintable(info));
    const QRegularExpression entry(QStringLiteral("(\\d{10}) 00000 n"));
    const qsizetype table = mapped.lastIndexOf("\nxref\n");
    QVERIFY(table > 0);
    const QRegularExpression object(QStringLiteral("^\\d+ 0 obj"));
    int objects = 0;
    for (auto it = entry.globalMatch(QString::fromLatin1(mapped.mid(table))); it.hasNext(); ++objects) {
      const qsizetype offset = it.next().captured(1).toLongLong();
      QVERIFY2(object.match(QString::fromLatin1(mapped.mid(offset, 20))).hasMatch(), qPrintable(QString::number(offset)));
    }
    QVERIFY(objects > 5);
  }
};

QTEST_MAIN(PdfTextMapTest)
#include "pdf_text_map_test.moc"

// Printed text as glyphs: which glyphs are drawn and what each reads back as.

#include "print_fonts.h"
#include "print_text.h"
#include "values.h"

#include <QRegularExpression>
#include <QTest>

namespace {

struct Drawn {
  QList<quint32> glyphs;
  QStringList texts;
  QStringList families;
  qreal width = 0;
};

QTextLayout *laidOut(QTextLayout &layout) {
  layout.setTextOption(printTextOption(QTextOption::NoWrap));
  layout.beginLayout();
  layout.createLine().setLineWidth(1000);
  layout.endLayout();
  return &layout;
}

Drawn drawn(const QString &text) {
  QTextLayout layout(text, printFont(printFonts().families, 10, false));
  Drawn out;
  out.width = laidOut(layout)->lineAt(0).naturalTextWidth();
  for (const PrintGlyphs &piece : printGlyphs(layout)) {
    out.glyphs << piece.run.glyphIndexes();
    out.texts << piece.texts.list();
    out.families << piece.run.rawFont().familyName();
  }
  return out;
}

// The glyphs a font shapes the text into, in the layout's order.
QList<quint32> shaped(const QString &text, const QFont &font) {
  QTextLayout layout(text, font);
  QList<quint32> glyphs;
  for (const QGlyphRun &run : laidOut(layout)->lineAt(0).glyphRuns()) glyphs << run.glyphIndexes();
  return glyphs;
}

QFont withLigatures() {
  QFont font = printFont(printFonts().families, 10, false);
  font.setLetterSpacing(QFont::PercentageSpacing, 0);
  return font;
}

} // namespace

class PrintTextTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { QVERIFY(printFonts().bundled); }

  // Where the fonts would join letters into one optional ligature, every letter gets its own glyph
  // that reads back as that letter.
  void optionalLigaturesLeftOut_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("fi") << QStringLiteral("Oil filter");
    QTest::newRow("ffi") << QStringLiteral("office");
    QTest::newRow("ffl") << QStringLiteral("baffle");
    QTest::newRow("Allah") << QStringLiteral("عبد الله");
  }

  void optionalLigaturesLeftOut() {
    QFETCH(QString, text);
    QVERIFY2(shaped(text, withLigatures()).size() < text.size(), "the font forms no ligature here");
    const Drawn d = drawn(text);
    QCOMPARE(d.glyphs.size(), text.size());
    QStringList letters;
    for (QChar c : text) letters << QString(c);
    QStringList read = d.texts;
    letters.sort();
    read.sort();
    QCOMPARE(read, letters);
  }

  // Joining forms and lam-alef are shaped as they would be with ligatures on.
  void requiredArabicFormsKept_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("lam-alef") << QStringLiteral("سلام");
    QTest::newRow("lam-alef after alef") << QStringLiteral("الاسم");
    QTest::newRow("Urdu") << QStringLiteral("حمزہ فاروقی لاہور");
  }

  void requiredArabicFormsKept() {
    QFETCH(QString, text);
    const QFont font = printFont(printFonts().families, 10, false);
    QCOMPARE(shaped(text, font), shaped(text, withLigatures()));
  }

  // Isolates change the order of what is drawn but draw nothing themselves: no glyph, no width, no
  // font borrowed from the system for them.
  void isolatesDrawNothing_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("Latin") << QStringLiteral("Hamza Farooqi") << QStringLiteral("+92 321 5550110");
    QTest::newRow("Urdu name, then a number") << QStringLiteral("حمزہ فاروقی") << QStringLiteral("+92 321 5550110");
    QTest::newRow("number, then an Urdu name") << QStringLiteral("LEA-4512") << QStringLiteral("گاڑی");
  }

  void isolatesDrawNothing() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    const QString dot = QStringLiteral(" · ");
    const Drawn isolated = drawn(joinIsolated({first, second}, dot));
    const Drawn joined = drawn(first + dot + second);
    QCOMPARE(isolated.glyphs.size(), joined.glyphs.size());
    for (const QString &family : isolated.families)
      QVERIFY2(printFonts().families.contains(family), qPrintable(family));
    const QRegularExpression isolate(QStringLiteral("[\\x{2066}-\\x{2069}]"));
    for (const QString &text : isolated.texts) QVERIFY(!text.contains(isolate));
    QCOMPARE(isolated.width, joined.width);
  }
};

QTEST_MAIN(PrintTextTest)
#include "print_text_test.moc"

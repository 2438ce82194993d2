// Cutting the bundled TrueType fonts down to the glyphs a document draws.

#include "assets.h"
#include "truetype_subset.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTest>

namespace {

QByteArray fontData(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where a table starts in a font file, or -1.
qsizetype tableAt(const QByteArray &font, const char *tag) {
  const int count = (uchar(font[4]) << 8) | uchar(font[5]);
  for (int i = 0; i < count; ++i) {
    const qsizetype record = 12 + qsizetype(i) * 16;
    if (font.mid(record, 4) == tag) {
      qsizetype at = 0;
      for (int k = 0; k < 4; ++k) at = (at << 8) | uchar(font[record + 8 + k]);
      return at;
    }
  }
  return -1;
}

} // namespace

class TrueTypeSubsetTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { initAssets(); }

  // Every glyph of the subset has the outline and advance it had in the whole font, composite
  // glyphs (accented letters, most Arabic forms) included, whose parts are renumbered with them.
  void keepsEveryGlyph_data() {
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain Latin") << Assets::publicSansRegular << QStringLiteral("Invoice total 12,300");
    QTest::newRow("accented letters") << Assets::publicSansRegular << QStringLiteral("Škoda Crème brûlée Ñandú Çağrı");
    QTest::newRow("bold") << Assets::publicSansBold << QStringLiteral("Rs 32,900 Öl");
    QTest::newRow("Arabic and Urdu with marks") << Assets::notoNaskhArabic << QStringLiteral("مُحَمَّد عبد الله لاہور گاڑی");
  }

  void keepsEveryGlyph() {
    QFETCH(QString, font);
    QFETCH(QString, text);
    const QRawFont whole(fontData(font), 24, QFont::PreferNoHinting);
    QVERIFY(whole.isValid());
    std::optional<TrueTypeSubset> subset = TrueTypeSubset::open(whole);
    QVERIFY(subset);
    const QList<quint32> glyphs = whole.glyphIndexesForString(text);
    QList<quint16> numbers;
    for (quint32 g : glyphs) numbers.append(subset->add(g));

    const QRawFont cut(subset->program().font, 24, QFont::PreferNoHinting);
    QVERIFY(cut.isValid());
    const QList<QPointF> advances = whole.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      QVERIFY(glyphs[i] != 0);
      QCOMPARE(cut.pathForGlyph(numbers[i]), whole.pathForGlyph(glyphs[i]));
      QCOMPARE(cut.advancesForGlyphIndexes({numbers[i]}, QRawFont::UseDesignMetrics).value(0), advances[i]);
      // Qt rounds advances to 1/64 of a pixel.
      QVERIFY(qAbs(subset->advance(numbers[i]) * 24 / 1000 - advances[i].x()) <= 1.0 / 64);
    }
    // The same glyph asked for twice is one glyph of the subset.
    QCOMPARE(subset->add(glyphs.front()), numbers.front());
    QVERIFY(subset->postScriptName().startsWith(font.contains(QLatin1String("Naskh")) ? QLatin1String("NotoNaskhArabic")
                                                                                       : QLatin1String("PublicSans")));
  }

  // Outlines that are not TrueType (the CFF of the CJK fonts) are converted to TrueType curves: each
  // glyph covers the same pixels as it did, within a pixel's width along its edges.
  void convertsOtherOutlines() {
    const QRawFont whole = QRawFont::fromFont(QFont(QStringLiteral("Noto Sans CJK JP")));
    QVERIFY2(whole.familyName().startsWith(QLatin1String("Noto Sans CJK")), qPrintable(whole.familyName()));
    QVERIFY(whole.fontTable("glyf").isEmpty());
    std::optional<TrueTypeSubset> subset = TrueTypeSubset::open(whole);
    QVERIFY(subset);
    const QList<quint32> glyphs = whole.glyphIndexesForString(QStringLiteral("山田太郎様 Aeg&8"));
    QList<quint16> numbers;
    for (quint32 g : glyphs) numbers.append(subset->add(g));
    const QRawFont cut(subset->program().font, 96, QFont::PreferNoHinting);
    QVERIFY(cut.isValid());
    QRawFont big = whole;
    big.setPixelSize(96);
    const auto ink = [](const QPainterPath &path) {
      QImage image(128, 128, QImage::Format_Grayscale8);
      image.fill(Qt::white);
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.fillPath(path.translated(16, 104), Qt::black);
      return image;
    };
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      const QImage a = ink(big.pathForGlyph(glyphs[i])), b = ink(cut.pathForGlyph(numbers[i]));
      int inked = 0, differ = 0;
      for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
          const int pa = a.pixelColor(x, y).value(), pb = b.pixelColor(x, y).value();
          inked += pa < 128;
          differ += qAbs(pa - pb) > 96;
        }
      QVERIFY2(differ <= inked / 50 + 2, qPrintable(QStringLiteral("glyph %1: %2 of %3").arg(glyphs[i]).arg(differ).arg(inked)));
      QVERIFY(qAbs(subset->advance(numbers[i]) * 96 / 1000 - big.advancesForGlyphIndexes({glyphs[i]}).value(0).x()) < 0.2);
    }
    QVERIFY(subset->postScriptName().startsWith(QLatin1String("NotoSansCJK")));
  }

  // A font's licence can forbid embedding it; such a font is left to the other writer, which
  // draws its letters as shapes.
  void respectsTheLicence_data() {
    QTest::addColumn<int>("fsType");
    QTest::addColumn<bool>("embedded");
    QTest::newRow("installable") << 0x0000 << true;
    QTest::newRow("restricted") << 0x0002 << false;
    QTest::newRow("preview and print") << 0x0004 << true;
    QTest::newRow("editable") << 0x0008 << true;
    QTest::newRow("bitmaps only") << 0x0208 << false;
  }

  void respectsTheLicence() {
    QFETCH(int, fsType);
    QFETCH(bool, embedded);
    QByteArray data = fontData(Assets::publicSansRegular);
    const qsizetype os2 = tableAt(data, "OS/2");
    QVERIFY(os2 > 0);
    data[os2 + 8] = char(fsType >> 8);
    data[os2 + 9] = char(fsType);
    const QRawFont font(data, 12, QFont::PreferNoHinting);
    QVERIFY(font.isValid());
    QCOMPARE(TrueTypeSubset::open(font).has_value(), embedded);
  }

  // A glyph number the font does not have is its missing-glyph box, not a read past its tables.
  void unknownGlyphIsTheMissingBox() {
    const QRawFont whole(fontData(Assets::publicSansRegular), 12, QFont::PreferNoHinting);
    std::optional<TrueTypeSubset> subset = TrueTypeSubset::open(whole);
    QVERIFY(subset);
    QCOMPARE(subset->add(100000), quint16(0));
    QCOMPARE(subset->add(0xFFFF), quint16(0));
    QVERIFY(QRawFont(subset->program().font, 12).isValid());
  }
};

QTEST_MAIN(TrueTypeSubsetTest)
#include "truetype_subset_test.moc"

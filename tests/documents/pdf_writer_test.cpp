// The PDF file as written: its structure, each glyph's reading, and fonts that may not be embedded.

#include "pdf_text_map.h"
#include "pdf_writer.h"
#include "print_layout.h"

#include "poppler_tools.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

namespace {

DocumentLayout oneLine(const QString &text, const QStringList &families) {
  DocumentLayout layout;
  layout.title = QStringLiteral("Test");
  LayoutPage page;
  page.items.push_back(TextRun{QRectF(40, 40, 500, 20), text, printFont(families, 14, false), Qt::black, Qt::AlignLeft});
  page.items.push_back(Rule{QLineF(40, 70, 300, 70), 1, Qt::black});
  layout.pages = {page, page};
  return layout;
}

// How many pixels of the first page are dark.
int inkOf(const QByteArray &pdf) {
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("page.pdf")));
  if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) return -1;
  file.close();
  QProcess render;
  render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-f"), QStringLiteral("1"),
                                            QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"),
                                            QStringLiteral("-singlefile"), file.fileName(), dir.filePath(QStringLiteral("page"))});
  if (!render.waitForFinished(30000) || render.exitCode() != 0) return -1;
  const QImage page(dir.filePath(QStringLiteral("page.png")));
  int ink = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) ink += qGray(page.pixel(x, y)) < 128;
  return ink;
}

} // namespace

class PdfWriterTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { QVERIFY(printFonts().bundled); }

  // A code drawn for different texts reads back as the one drawn most often; a tie goes to the
  // text that sorts first, so the same drawing always makes the same file.
  void mostFrequentTextWins() {
    CodeReadings readings;
    for (const char *text : {"x", "y", "x", "z", "z"}) readings.add(1, QString::fromLatin1(text));
    readings.add(2, QStringLiteral("b"));
    readings.add(2, QStringLiteral("a"));
    readings.add(4, QStringLiteral("ffi"));
    const QMap<uint, QString> texts = readings.texts();
    QCOMPARE(texts.value(1), QStringLiteral("x"));
    QCOMPARE(texts.value(2), QStringLiteral("a"));
    QCOMPARE(texts.value(4), QStringLiteral("ffi"));
    QVERIFY(!texts.contains(3));
  }

  // The cross-reference table points at every object, and a reader finds both pages.
  void fileIsWhole() {
    const QByteArray pdf = writePdf(oneLine(QStringLiteral("Oil filter"), printFonts().families));
    QVERIFY(poppler(QStringLiteral("pdfinfo"), {}, pdf).contains(QRegularExpression(QStringLiteral("Pages: +2\n"))));
    const qsizetype table = pdf.lastIndexOf("\nxref\n");
    QVERIFY(table > 0);
    const QRegularExpression entry(QStringLiteral("(\\d{10}) 00000 n"));
    const QRegularExpression object(QStringLiteral("^(\\d+) 0 obj"));
    int objects = 0;
    for (auto it = entry.globalMatch(QString::fromLatin1(pdf.mid(table))); it.hasNext();) {
      const qsizetype offset = it.next().captured(1).toLongLong();
      const auto found = object.match(QString::fromLatin1(pdf.mid(offset, 20)));
      QVERIFY2(found.hasMatch() && found.captured(1).toInt() == ++objects, qPrintable(QString::number(offset)));
    }
    QVERIFY(objects > 5);
    QCOMPARE(poppler(QStringLiteral("pdftotext"), {}, pdf).count(QStringLiteral("Oil filter")), 2);
  }

  // A font whose licence forbids embedding is not embedded: its letters are drawn as shapes.
  void fontThatMayNotBeEmbedded() {
    QFile file(QStringLiteral(":/packages/kelvaro_core/fonts/PublicSans-Regular.ttf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray data = file.readAll();
    // A restricted licence (fsType 2), under a family name of its own so this copy is told from
    // the bundled face.
    const int count = (uchar(data[4]) << 8) | uchar(data[5]);
    for (int i = 0; i < count; ++i) {
      const qsizetype record = 12 + qsizetype(i) * 16;
      qsizetype at = 0;
      for (int k = 0; k < 4; ++k) at = (at << 8) | uchar(data[record + 8 + k]);
      if (data.mid(record, 4) == "OS/2") data[at + 9] = 0x02;
    }
    data.replace(QByteArray("Public Sans"), QByteArray("Withheld Sa"));
    data.replace(QByteArray("\0P\0u\0b\0l\0i\0c\0 \0S\0a\0n\0s", 22), QByteArray("\0W\0i\0t\0h\0h\0e\0l\0d\0 \0S\0a", 22));
    const int id = QFontDatabase::addApplicationFontFromData(data);
    QVERIFY(id >= 0);
    const QString family = QFontDatabase::applicationFontFamilies(id).value(0);
    QCOMPARE(family, QStringLiteral("Withheld Sa"));

    const QByteArray pdf = writePdf(oneLine(QStringLiteral("Imran Qureshi"), {family}));
    QVERIFY2(pdfFonts(pdf).isEmpty(), qPrintable(pdfFonts(pdf).keys().join(QLatin1Char(','))));
    const int ink = inkOf(pdf), plain = inkOf(writePdf(oneLine(QString(), {family})));
    QVERIFY2(plain >= 0 && ink > plain + 50, qPrintable(QStringLiteral("%1 against %2").arg(ink).arg(plain)));
    QFontDatabase::removeApplicationFont(id);
  }
};

QTEST_MAIN(PdfWriterTest)
#include "pdf_writer_test.moc"

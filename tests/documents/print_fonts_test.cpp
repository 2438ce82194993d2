// Loading the bundled fonts: once per process, Helvetica when loading fails, and a retry after.

#include "assets.h"
#include "print_fonts.h"
#include "print_painter.h"

#include "poppler_tools.h"

#include <QFontDatabase>
#include <QTest>

class PrintFontsTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { initAssets(); }

  // One story, in order: the first successful load is kept for the rest of the process.
  void failedLoadFallsBackThenRetries() {
    int reads = 0;
    bool failBold = true;
    setPrintFontReader([&](const QString &path) {
      ++reads;
      if (failBold && path == Assets::publicSansBold) return QByteArray();
      QFile file(path);
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });

    PrintDocument doc;
    doc.title = QStringLiteral("Invoice");
    doc.infoRows = {{QStringLiteral("Customer"), QStringLiteral("Imran Qureshi")}};

    const PrintFonts fallback = printFonts();
    QVERIFY(!fallback.bundled);
    QCOMPARE(fallback.families, QStringList{QStringLiteral("Helvetica")});
    // The regular face that did load is not left registered on its own.
    QVERIFY(!QFontDatabase::families().contains(QStringLiteral("Public Sans")));
    const QByteArray plain = composePdf(doc, {});
    QVERIFY(poppler(QStringLiteral("pdftotext"), {}, plain).contains(QStringLiteral("Imran Qureshi")));
    const auto plainFonts = pdfFonts(plain);
    QVERIFY(!plainFonts.isEmpty());
    for (const QString &name : plainFonts.keys()) QVERIFY2(!name.startsWith(QStringLiteral("PublicSans")), qPrintable(name));

    failBold = false;
    reads = 0;
    const PrintFonts bundled = printFonts();
    QVERIFY(bundled.bundled);
    QCOMPARE(bundled.families, (QStringList{QStringLiteral("Public Sans"), QStringLiteral("Noto Naskh Arabic")}));
    QCOMPARE(reads, 3);

    const QByteArray pdf = composePdf(doc, {});
    QVERIFY(pdfFonts(pdf).contains(QStringLiteral("PublicSans-Regular")));
    QCOMPARE(printFonts().families, bundled.families);
    QCOMPARE(reads, 3);
    setPrintFontReader({});
  }
};

QTEST_MAIN(PrintFontsTest)
#include "print_fonts_test.moc"

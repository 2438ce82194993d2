/*
 * Runs parseStartOptions over a table of argument lists and compares the data folder it returns
 * and whether it reports an error. Every row of parse_data becomes one run of parse, which fetches
 * the columns by name. A failing row expects an empty folder along with its error text.
 */
#include "start_options.h"

#include <QDir>
#include <QTest>

class TestStartOptions : public QObject {
  Q_OBJECT
private slots:
  void parse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("dataDir");
    QTest::addColumn<bool>("fails");
    // Relative folders are resolved against the working directory: started in /tmp, "shop/data"
    // must come back as /tmp/shop/data.
    const QString here = QDir::currentPath();
    QTest::newRow("none") << QStringList{} << QString() << false;
    QTest::newRow("separate value") << QStringList{"--data-dir", "/srv/shop"} << "/srv/shop" << false;
    QTest::newRow("joined value") << QStringList{"--data-dir=/srv/shop"} << "/srv/shop" << false;
    QTest::newRow("relative folder") << QStringList{"--data-dir", "shop/data"} << here + "/shop/data" << false;
    QTest::newRow("value missing") << QStringList{"--data-dir"} << QString() << true;
    QTest::newRow("empty value") << QStringList{"--data-dir="} << QString() << true;
    QTest::newRow("blank value") << QStringList{"--data-dir", "  "} << QString() << true;
    QTest::newRow("given twice") << QStringList{"--data-dir", "/a", "--data-dir", "/b"} << QString() << true;
    QTest::newRow("unknown option") << QStringList{"--datadir", "/a"} << QString() << true;
    QTest::newRow("stray folder") << QStringList{"/srv/shop"} << QString() << true;
  }
  void parse() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, dataDir);
    QFETCH(bool, fails);
    const StartOptions options = parseStartOptions(arguments);
    QCOMPARE(options.dataDir, dataDir);
    QCOMPARE(!options.error.isEmpty(), fails);
    if (fails) {
      // One finished sentence.
      QVERIFY(options.error.endsWith(QLatin1Char('.')));
      // Together with the closing full stop required above, this rules out a second sentence.
      QCOMPARE(options.error.count(QLatin1String(". ")), 0);
    }
  }
};

QTEST_GUILESS_MAIN(TestStartOptions)
#include "start_options_test.moc"

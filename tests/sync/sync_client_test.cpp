// The client of the sync service against a small HTTP server on this computer that answers as told:
// what it sends, how it reads answers, and how each failure is worded.

#include "canned_server.h"
#include "run_task.h"
#include "sync_client.h"
#include "sync_error.h"

#include <QTcpServer>
#include <QtTest>

namespace {

// The base ends in a slash and the request name follows it, which answers() checks as
// /api/sync/pull.
QUrl syncBase(const CannedServer &server) { return QUrl(server.origin() + QStringLiteral("/api/sync/")); }

QByteArray response(int status, const QByteArray &contentType, const QByteArray &body) {
  return cannedResponse(status, contentType, body);
}

// Turns both results into one string, so a table row can expect either an answer or a failure. The
// prefix keeps an error sentence from passing for an answer. Name and body are taken by value and
// so live in the coroutine across the co_await; the client is only pointed to and must outlive the
// task.
QCoro::Task<QString> outcomeOf(SyncClient *client, QString name, Json body, QString errorPrefix) {
  try {
    Json answer = co_await client->request(name, body);
    co_return QString::fromStdString(jsonText(answer));
  } catch (const SyncError &e) {
    co_return errorPrefix + e.message();
  }
}

QCoro::Task<QString> outcome(SyncClient *client) {
  return outcomeOf(client, QStringLiteral("pull"), Json{{"account", "a"}, {"since", 0}}, QStringLiteral("error: "));
}

} // namespace

class SyncClientTest : public QObject {
  Q_OBJECT

private slots:
  void answers_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("expected");
    QTest::newRow("object") << response(200, "application/json", R"({"seq":3,"more":false})") << QStringLiteral(R"({"seq":3,"more":false})");
    QTest::newRow("not JSON is the empty object") << response(200, "text/html", "<html>proxy</html>") << QStringLiteral("{}");
    QTest::newRow("an array is the empty object") << response(200, "application/json", "[1,2]") << QStringLiteral("{}");
    // The lone byte 0xE9 is é in ISO-8859-1 but an incomplete sequence in UTF-8, so this row tells
    // the two readings apart.
    QTest::newRow("no charset reads ISO-8859-1") << response(200, "application/json", "{\"n\":\"\xe9\"}") << QStringLiteral(R"({"n":"é"})");
    QTest::newRow("UTF-8 as named") << response(200, "application/json; charset=utf-8", "{\"n\":\"\xc3\xa9\"}") << QStringLiteral(R"({"n":"é"})");
    QTest::newRow("error with its sentence") << response(409, "application/json", R"({"error":"Try again."})") << QStringLiteral("error: Try again.");
    QTest::newRow("error without one") << response(500, "text/plain", "oops") << QStringLiteral("error: Sync failed (500).");
    // An empty content type makes cannedResponse leave that header out.
    QTest::newRow("redirect is not followed") << response(301, "", "") << QStringLiteral("error: Sync failed (301).");
    // The string is 17 MiB (17 << 20 = 17,825,792 bytes). The status is 200 and the JSON is valid,
    // so only its size can make this an error.
    QTest::newRow("an answer far larger than a page")
        << response(200, "application/json", "{\"items\":\"" + QByteArray(17 << 20, 'a') + "\"}") << QStringLiteral("error: Sync failed (200).");
    // Sent as raw bytes, without cannedResponse, so there is no status line to read.
    QTest::newRow("not HTTP at all") << QByteArray("garbage\r\n\r\n") << QStringLiteral("error: No connection. Sync will try again later.");
  }

  void answers() {
    QFETCH(QByteArray, raw);
    QFETCH(QString, expected);
    CannedServer server(raw);
    SyncClient client(syncBase(server));
    // The request checks below read what the server collected, so the task has to finish first.
    QCOMPARE(runTask(outcome(&client)), expected);
    // The request as the service expects it.
    QVERIFY(server.received.startsWith("POST /api/sync/pull HTTP/1.1\r\n"));
    QVERIFY(server.received.contains("\r\nContent-Type: application/json\r\n"));
    // Also proves that the body follows the blank line directly and that nothing comes after it.
    QVERIFY(server.received.endsWith("\r\n\r\n{\"account\":\"a\",\"since\":0}"));
  }

  void deadlineCoversTheWholeRequest() {
    // Without a response the server takes the request and stays silent, so only the client's own
    // limit can end the wait.
    CannedServer server(std::nullopt);
    SyncClient client(syncBase(server), 300);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(runTask(outcome(&client)), QStringLiteral("error: No connection. Sync will try again later."));
    // Far above the 300 given to the client, so a slow machine still passes while a missing
    // deadline does not.
    QVERIFY(timer.elapsed() < 5000);
  }

  void nobodyListening() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    // Read before close(), since a closed server reports port 0. Closing then leaves a port that
    // was free a moment ago and refuses connections.
    const quint16 port = probe.serverPort();
    probe.close();
    SyncClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/api/sync/").arg(port)));
    QCOMPARE(runTask(outcome(&client)), QStringLiteral("error: No connection. Sync will try again later."));
  }

  void serviceAddresses_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("base"); // empty: refused
    QTest::newRow("host only") << QStringLiteral("sync.example.com") << QStringLiteral("https://sync.example.com/api/sync/");
    QTest::newRow("https with the path") << QStringLiteral("https://a.example/api/sync/") << QStringLiteral("https://a.example/api/sync/");
    QTest::newRow("under a prefix") << QStringLiteral("https://a.example/shop/") << QStringLiteral("https://a.example/shop/api/sync/");
    QTest::newRow("this computer without a scheme") << QStringLiteral("127.0.0.1:8787") << QStringLiteral("http://127.0.0.1:8787/api/sync/");
    QTest::newRow("loopback http") << QStringLiteral("http://127.0.0.1:8787") << QStringLiteral("http://127.0.0.1:8787/api/sync/");
    QTest::newRow("localhost http") << QStringLiteral("http://localhost:8787/api/sync") << QStringLiteral("http://localhost:8787/api/sync/");
    QTest::newRow("IPv6 loopback") << QStringLiteral("http://[::1]:8787") << QStringLiteral("http://[::1]:8787/api/sync/");
    QTest::newRow("plain http elsewhere") << QStringLiteral("http://sync.example.com") << QString();
    // The host has to be compared whole: a test for a leading "localhost" would let this name
    // through over plain http.
    QTest::newRow("http to a name that only looks local") << QStringLiteral("http://localhost.example.com") << QString();
    QTest::newRow("another scheme") << QStringLiteral("ftp://sync.example.com") << QString();
    QTest::newRow("credentials in the address") << QStringLiteral("https://user:pw@sync.example.com") << QString();
    QTest::newRow("empty") << QString() << QString();
  }

  void serviceAddresses() {
    QFETCH(QString, typed);
    QFETCH(QString, base);
    try {
      // A refused address normally leaves through the catch, where only an empty base passes. If
      // it came back as a usable address instead, it would differ from the empty base and fail
      // here.
      QCOMPARE(normalizeServiceAddress(typed).toString(), base);
    } catch (const SyncError &) {
      QVERIFY2(base.isEmpty(), qPrintable(typed));
    }
  }
};

QTEST_GUILESS_MAIN(SyncClientTest)
#include "sync_client_test.moc"

// Sync against a running service on this computer: the first sync of a whole data folder (every
// document sealed and pushed), then runs with nothing changed. Beside them, the same push bodies
// posted by curl over one connection, and sealing throughput beside `openssl speed`.
//
//   bench_sync_service <data folder> <service address> <account key>   (BENCH_REPEAT=n)
//
// The folder is copied first, so the other benchmarks' data stays as generated.

#include "bench_common.h"

#include "fake_secure_storage.h"
#include "record_store.h"
#include "run_task.h"
#include "sync_client.h"
#include "sync_crypto.h"
#include "sync_engine.h"
#include "workshop.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

using bench::Row;
using bench::Samples;

namespace {

// Passes every request on and keeps the bodies of "init" and "push", for curl to post again.
class RecordingTransport : public SyncTransport {
public:
  RecordingTransport(QUrl base, std::vector<std::pair<QString, std::string>> *kept, double *waited)
      : m_client(std::move(base)), m_kept(kept), m_waited(waited) {}
  QCoro::Task<Json> request(QString name, Json body) override {
    if (name == QLatin1String("init") || name == QLatin1String("push")) m_kept->emplace_back(name, jsonText(body));
    const auto start = bench::Clock::now();
    Json answer = co_await m_client.request(name, body);
    *m_waited += bench::msSince(start);
    co_return answer;
  }

private:
  SyncClient m_client;
  std::vector<std::pair<QString, std::string>> *m_kept;
  double *m_waited;
};

void copyFolder(const QString &from, const QString &to) {
  QDir().mkpath(to);
  for (const QString &name : QDir(from).entryList(QDir::Files))
    if (name.endsWith(QLatin1String(".json")) && !name.startsWith(QLatin1String("sync-")))
      QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
}

// One curl for all bodies, over one kept-alive connection, as a client of the service would send them
// (the account key in the header too, as the service wants it before a large body).
double curlPost(const QUrl &base, const QString &key, const std::vector<std::pair<QString, std::string>> &bodies,
                const QString &dir) {
  QFile config(dir + QStringLiteral("/curl.conf"));
  if (!config.open(QIODevice::WriteOnly)) return -1;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const QString file = dir + QStringLiteral("/body%1.json").arg(i);
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return -1;
    f.write(bodies[i].second.data(), qint64(bodies[i].second.size()));
    if (i > 0) config.write("next\n");
    config.write(QStringLiteral("url = \"%1\"\nrequest = POST\nheader = \"Content-Type: application/json\"\nheader = \"Authorization: Bearer %3\"\ndata-binary = \"@%2\"\noutput = /dev/null\nsilent\nfail\n")
                     .arg(base.resolved(QUrl(bodies[i].first)).toString(), file, key)
                     .toUtf8());
  }
  config.close();
  QProcess curl;
  const auto start = bench::Clock::now();
  curl.start(QStringLiteral("curl"), {QStringLiteral("-K"), config.fileName()});
  curl.waitForFinished(-1);
  const double ms = bench::msSince(start);
  return curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0 ? ms : -1;
}

// Bytes per second of AES-256-GCM over blocks of this size, as `openssl speed` measures them.
double opensslSpeed(int blockSize) {
  QProcess speed;
  speed.start(QStringLiteral("openssl"), {QStringLiteral("speed"), QStringLiteral("-evp"), QStringLiteral("aes-256-gcm"),
                                           QStringLiteral("-bytes"), QString::number(blockSize), QStringLiteral("-seconds"), QStringLiteral("2")});
  speed.waitForFinished(-1);
  const QString out = QString::fromLocal8Bit(speed.readAllStandardOutput());
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(?mi)^aes-256-gcm\\s+([0-9.]+)k")).match(out);
  return m.hasMatch() ? m.captured(1).toDouble() * 1000 : 0;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_sync_service <data folder> <service address> <account key>\n");
    return 2;
  }
  const int repetitions = bench::repetitionsFromEnv(7);
  QTemporaryDir work;
  const QString folder = work.filePath(QStringLiteral("quellmark"));
  copyFolder(QString::fromLocal8Bit(argv[1]), folder);
  const QUrl base = normalizeServiceAddress(QString::fromLocal8Bit(argv[2]));

  const ProductDefinition &product = workshopDefinition();
  RecordStore store(product, std::make_unique<DocumentStore>(QString::fromStdString(product.id), folder));
  runTask(store.load());
  auto secrets = std::make_shared<FakeSecureStorage>();
  secrets->entries[ServiceSyncEngine::accountEntry] = QString::fromLocal8Bit(argv[3]);
  std::vector<std::pair<QString, std::string>> bodies;
  double waited = 0; // from sending a request to its whole answer
  ServiceSyncEngine::Options options{secrets, base.toString(), [&bodies, &waited](const QUrl &url) {
                                       return std::make_unique<RecordingTransport>(url, &bodies, &waited);
                                     }};
  auto made = std::make_unique<ServiceSyncEngine>(store, options);
  ServiceSyncEngine &engine = *made;
  store.setSyncEngine(std::move(made));

  const std::size_t documents = syncDocuments(store.data()).size();
  Samples first;
  // A new password replaces whatever an earlier run left in the space, so every document is pushed.
  first.time([&] { runTask(store.turnSyncOn(QStringLiteral("correct horse battery staple"), true)); });
  if (engine.lastError()) {
    std::fprintf(stderr, "bench_sync_service: %s\n", qPrintable(*engine.lastError()));
    return 1;
  }
  const double firstWaited = waited;
  Samples unchanged;
  for (int i = 0; i < repetitions; ++i) unchanged.time([&] { runTask(store.syncNow()); });

  // The same bodies again: the init replaces the space, so the service stores every item anew.
  Samples curl;
  curl.add(curlPost(base, QString::fromLocal8Bit(argv[3]), bodies, work.path()));

  // Sealing alone: the documents of the folder, as the first sync seals them, beside OpenSSL
  // encrypting blocks of the same average size with one context.
  const auto docs = syncDocuments(store.data());
  const SyncKeys keys = SyncCrypto::deriveKeys(QStringLiteral("x"), SyncCrypto::newSalt());
  double plainBytes = 0;
  for (const auto &[key, text] : docs) plainBytes += double(text.size());
  const int averageSize = int(plainBytes / double(docs.size()));
  Samples seal;
  for (int i = 0; i < repetitions; ++i)
    seal.time([&] {
      for (const auto &[key, text] : docs) SyncCrypto::sealUtf8(keys, text);
    });
  const double ours = plainBytes / (seal.median() / 1000);
  const double openssl = opensslSpeed(averageSize);
  std::printf("%zu documents, %zu requests recorded\n\n", documents, bodies.size());
  std::vector<Row> rows;
  Row r;
  r.name = "first sync, every document sealed and pushed (turning on included)";
  r.ours = first;
  r.baselineName = "curl posting the same bodies";
  r.baseline = &curl;
  r.targetMs = 60000;
  rows.push_back(r);
  Row u;
  u.name = "a run with nothing changed";
  u.ours = unchanged;
  u.targetMs = 300;
  rows.push_back(u);
  Row s;
  s.name = "sealing every document of the folder";
  s.ours = seal;
  rows.push_back(s);
  bench::printTable(rows, repetitions);
  std::printf("\nfirst sync: %.0f documents/s, %.0f ms of it waiting for the service's answers; curl: %.0f documents/s\n",
              double(documents) / (first.median() / 1000), firstWaited, double(documents) / (curl.median() / 1000));
  std::printf("sealing (nonce, encryption, tag, Base64): %.0f MB/s; openssl speed -evp aes-256-gcm -bytes %d: %.0f MB/s; "
              "ratio %.2f (target at least 0.70)\n",
              ours / 1e6, averageSize, openssl / 1e6, openssl > 0 ? ours / openssl : 0.0);
  return 0;
}

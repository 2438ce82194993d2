// Sync cryptography: deriving the keys from a password (the one long computation, run when sync is
// turned on), and sealing, opening, identifying and digesting documents of a typical and a large
// size, as one sync run does for every changed document.
//
//   bench_sync   (BENCH_REPEAT=n)

#include "bench_common.h"

#include "sync_crypto.h"

#include <cstdio>
#include <stdexcept>

using bench::Row;
using bench::Samples;

namespace {

// A job card's JSON text is about 2 KB; a large settings or counters document stays under 1 MB.
QString document(qsizetype size) {
  QString text = QStringLiteral(R"({"id":"k3x9a1","customer":"Zoë García","notes":")");
  while (text.size() < size - 2) text += QStringLiteral("Brakes, rear; tyres ");
  text.truncate(size - 2);
  return text + QStringLiteral("\"}");
}

void require(bool ok, const char *what) {
  if (!ok) throw std::runtime_error(what);
}

} // namespace

int main() {
  const int repetitions = bench::repetitionsFromEnv(7);
  const QByteArray salt = SyncCrypto::newSalt();
  SyncKeys keys;
  const QString small = document(2048);
  const QString large = document(1024 * 1024);
  const QString smallBlob = SyncCrypto::seal(SyncCrypto::deriveKeys(QStringLiteral("x"), salt), small);
  constexpr int batch = 1000;

  Samples derive, sealSmall, openSmall, identify, digestSmall, sealLarge, openLarge, digestLarge;
  for (int i = 0; i < repetitions; ++i) {
    derive.time([&] { keys = SyncCrypto::deriveKeys(QStringLiteral("correct horse battery staple"), salt); });
    QStringList blobs;
    sealSmall.time([&] {
      for (int n = 0; n < batch; ++n) blobs.append(SyncCrypto::seal(keys, small));
    });
    openSmall.time([&] {
      for (const QString &blob : blobs) require(SyncCrypto::open(keys, blob).has_value(), "open failed");
    });
    identify.time([&] {
      for (int n = 0; n < batch; ++n) SyncCrypto::itemIdentifier(keys, QStringLiteral("jobs/k3x9a%1").arg(n));
    });
    digestSmall.time([&] {
      for (int n = 0; n < batch; ++n) SyncCrypto::contentDigest(small);
    });
    QString largeBlob;
    sealLarge.time([&] { largeBlob = SyncCrypto::seal(keys, large); });
    openLarge.time([&] { require(SyncCrypto::open(keys, largeBlob) == large, "large open failed"); });
    digestLarge.time([&] { SyncCrypto::contentDigest(large); });
  }
  require(!SyncCrypto::open(keys, smallBlob), "opened under other keys");

  std::vector<Row> rows;
  const auto add = [&rows](const char *name, const Samples &samples, double targetMs = 0) {
    Row row;
    row.name = name;
    row.ours = samples;
    row.targetMs = targetMs;
    rows.push_back(row);
  };
  // Turning sync on must not keep the user waiting: a second at most on a slow machine.
  add("derive keys (PBKDF2-HMAC-SHA256, 60,000 iterations, 64 bytes)", derive, 1000);
  add("seal 1,000 documents of 2 KB", sealSmall);
  // A pull opens every document another device sealed: opening should cost about what sealing does.
  rows.push_back({"open 1,000 documents of 2 KB", openSmall, "sealing the same 1,000", &sealSmall, 1.5, 0});
  add("1,000 item identifiers", identify);
  add("1,000 content digests of 2 KB", digestSmall);
  add("seal a 1 MB document", sealLarge);
  add("open a 1 MB document", openLarge);
  add("content digest of a 1 MB document", digestLarge);
  bench::printTable(rows, repetitions);
  return 0;
}

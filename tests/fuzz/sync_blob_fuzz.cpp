// Any bytes, as a sealed blob, as the plaintext inside a blob whose tag verifies, and as a
// secure-storage entry: opening gives nothing or exactly the bytes sealed, never anything else,
// and never crashes.

#include "sync_crypto.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const SyncKeys keys{QByteArray(32, '\x11'), QByteArray(32, '\x22')};

// A blob over any bytes, valid UTF-8 or not, sealed outside SyncCrypto with a fixed nonce.
QString sealBytes(const QByteArray &plain) {
  const QByteArray nonce(12, '\x33');
  QByteArray blob = nonce + QByteArray(plain.size() + 16, '\0');
  auto *out = reinterpret_cast<unsigned char *>(blob.data()) + 12;
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int written = 0;
  int finalWritten = 0;
  check(EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char *>(keys.encryptionKey.constData()),
                           reinterpret_cast<const unsigned char *>(nonce.constData())) == 1);
  check(EVP_EncryptUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<int>(plain.size())) == 1);
  check(EVP_EncryptFinal_ex(context.get(), out + written, &finalWritten) == 1);
  check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, out + plain.size()) == 1);
  return QString::fromLatin1(blob.toBase64());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

  // Forging a tag is out of reach, so a text that opens can only be one sealed under the keys.
  const std::optional<QString> opened = SyncCrypto::open(keys, QString::fromLatin1(bytes));
  if (opened) check(SyncCrypto::open(keys, SyncCrypto::seal(keys, *opened)) == opened);

  const std::optional<QString> inside = SyncCrypto::open(keys, sealBytes(bytes));
  if (inside) check(inside->toUtf8() == bytes);
  else check(QString::fromUtf8(bytes).toUtf8() != bytes);

  if (const std::optional<SyncKeys> kept = SyncCrypto::keysFromEntry(QString::fromUtf8(bytes)))
    check(kept->encryptionKey.size() == 32 && kept->identifierKey.size() == 32);
  return 0;
}

#include "sync_crypto.h"

#include "sync_error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace SyncCrypto {
namespace {

// 64 bytes: the 32 of the encryption key, then the 32 of the identifier key.
constexpr int derivedSize = 2 * keySize;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
struct MacContextFree {
  void operator()(EVP_MAC_CTX *context) const { EVP_MAC_CTX_free(context); }
};
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacContextFree>;

// Wipes a buffer we filled with secrets when it goes out of scope, on every path.
struct Wipe {
  // Not owned. Declare the Wipe after its buffer, so that it is destroyed first, and do not resize
  // the buffer in between.
  void *data;
  size_t size;
  // OPENSSL_cleanse is used because a plain memset on a dying buffer may be optimised away.
  ~Wipe() { OPENSSL_cleanse(data, size); }
};

const unsigned char *bytes(const QByteArray &array) {
  return reinterpret_cast<const unsigned char *>(array.constData());
}
// data() detaches a shared array first, so writing through this pointer cannot alter another copy.
unsigned char *bytes(QByteArray &array) { return reinterpret_cast<unsigned char *>(array.data()); }

// The limit leaves room for nonce and tag, so that the length of the whole sealed blob still fits
// an int.
int intSize(const QByteArray &array) {
  if (array.size() > std::numeric_limits<int>::max() - nonceSize - tagSize)
    throw std::invalid_argument("sync: text too large to seal");
  return static_cast<int>(array.size());
}

// OpenSSL gets only a pointer to the key and reads 32 bytes from it, so a shorter array would be
// read past its end.
void requireKey(const QByteArray &key) {
  if (key.size() != keySize) throw std::invalid_argument("sync: a key must be exactly 32 bytes");
}

[[noreturn]] void openSslFailed(const char *what) {
  throw std::runtime_error(std::string("sync: OpenSSL failed: ") + what);
}

// Fetched once: an implicit fetch by EVP_aes_256_gcm() costs a look-up every time.
const EVP_CIPHER *aes256gcm() {
  // Kept until the process ends. A failed fetch is remembered as null too, so later calls throw
  // without trying again.
  static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  if (!cipher) openSslFailed("EVP_CIPHER_fetch");
  return cipher;
}

// Set up in three steps because the order matters: the cipher first, then the nonce length, and
// only then the key and nonce, which are read according to both.
CipherContext gcmContext(bool encrypt, const QByteArray &key, const unsigned char *nonce) {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) openSslFailed("EVP_CIPHER_CTX_new");
  if (EVP_CipherInit_ex(context.get(), aes256gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1 ||
      EVP_CipherInit_ex(context.get(), nullptr, nullptr, bytes(key), nonce, encrypt ? 1 : 0) != 1)
    openSslFailed("AES-256-GCM set-up");
  return context;
}

// Only the canonical form decodes: standard alphabet, "=" padding, no line breaks or spaces, no
// bits set after the last byte. Straight from UTF-16 into out, which must hold 3 / 4 of the text's
// length: a blob is opened thousands of times in a sync run, and going through Latin-1, decoding
// and encoding again to compare cost more than the decryption. Returns the decoded size.
std::optional<std::size_t> decodeBlobInto(QStringView text, unsigned char *out) {
  static constexpr auto values = [] {
    std::array<signed char, 128> v{};
    v.fill(-1);
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) v[std::size_t(alphabet[i])] = static_cast<signed char>(i);
    return v;
  }();
  const std::size_t size = std::size_t(text.size());
  if (size == 0) return 0;
  if (size % 4 != 0) return std::nullopt;
  const char16_t *in = text.utf16();
  const std::size_t padding = in[size - 1] == u'=' ? (in[size - 2] == u'=' ? 2 : 1) : 0;
  auto value = [&](std::size_t i) -> int { return in[i] < 128 ? values[in[i]] : -1; };
  std::size_t written = 0;
  for (std::size_t i = 0; i < size; i += 4) {
    const bool last = i + 4 == size;
    const int a = value(i), b = value(i + 1);
    const int c = last && padding == 2 ? 0 : value(i + 2);
    const int d = last && padding >= 1 ? 0 : value(i + 3);
    if ((a | b | c | d) < 0) return std::nullopt;
    const std::uint32_t group = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | std::uint32_t(d);
    out[written++] = static_cast<unsigned char>(group >> 16);
    out[written++] = static_cast<unsigned char>(group >> 8);
    out[written++] = static_cast<unsigned char>(group);
  }
  // Canonical: the bits after the last byte are zero, so no other text decodes to these bytes.
  if (padding == 2 && (value(size - 3) & 15) != 0) return std::nullopt;
  if (padding == 1 && (value(size - 2) & 3) != 0) return std::nullopt;
  return written - padding;
}

std::optional<QByteArray> decodeStandardBase64(const QString &text) {
  QByteArray out(text.size() / 4 * 3, Qt::Uninitialized);
  const std::optional<std::size_t> size = decodeBlobInto(text, bytes(out));
  if (!size) return std::nullopt;
  out.truncate(qsizetype(*size));
  return out;
}

std::optional<QString> strictUtf8(QByteArrayView utf8) {
  // Stateless: a sequence cut off at the end is an error, not a state kept for more input.
  // ConvertInitialBom: a leading U+FEFF is part of the text and must survive a round trip.
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(utf8);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

} // namespace

// A wrong salt is reported as a SyncError with a text for the user, unlike a wrong key size, which
// is a programming error.
void requireSalt(const QByteArray &salt) {
  if (salt.size() != saltSize) throw SyncError(UI_TEXT("The sync salt is not 16 bytes long."));
}

namespace {

// out must have room for length bytes. The password goes in with its size, so a zero byte inside
// it does not end it.
void pbkdf2Into(const QByteArray &password, const QByteArray &salt, int rounds, int length, unsigned char *out) {
  if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()), bytes(salt), static_cast<int>(salt.size()),
                        rounds, EVP_sha256(), length, out) != 1)
    openSslFailed("PKCS5_PBKDF2_HMAC");
}

void hmacInto(const QByteArray &key, const char *data, std::size_t size, unsigned char out[32]) {
  unsigned int macSize = 0;
  if (!HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(data), size,
            out, &macSize) ||
      macSize != 32)
    openSslFailed("HMAC-SHA-256");
}

// Encrypts into out, then the tag after the ciphertext; the context has its key and nonce.
bool gcmEncryptInto(EVP_CIPHER_CTX *context, const unsigned char *plain, int length, unsigned char *out) {
  // GCM ciphertext is as long as its plaintext, so the two counts must add up to length; out needs
  // tagSize bytes more. The tag can be read only after the final call, which the order of the &&
  // chain ensures.
  int written = 0;
  int finalWritten = 0;
  return EVP_EncryptUpdate(context, out, &written, plain, length) == 1 &&
         EVP_EncryptFinal_ex(context, out + written, &finalWritten) == 1 && written + finalWritten == length &&
         EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, tagSize, out + length) == 1;
}

} // namespace

namespace primitive {

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int rounds, int length) {
  QByteArray out(length, Qt::Uninitialized);
  pbkdf2Into(password, salt, rounds, length, bytes(out));
  return out;
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data) {
  QByteArray out(32, Qt::Uninitialized);
  hmacInto(key, data.constData(), std::size_t(data.size()), bytes(out));
  return out;
}

// Returns ciphertext and tag without the nonce, unlike sealUtf8. The caller must never use a nonce
// twice under one key, since that breaks GCM's secrecy and its authentication. The thread's cached
// context is not touched.
QByteArray aes256GcmSeal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext) {
  requireKey(key);
  if (nonce.size() != nonceSize) throw std::invalid_argument("sync: a nonce must be exactly 12 bytes");
  CipherContext context = gcmContext(true, key, bytes(nonce));
  QByteArray out(plaintext.size() + tagSize, Qt::Uninitialized);
  if (!gcmEncryptInto(context.get(), bytes(plaintext), intSize(plaintext), bytes(out))) openSslFailed("AES-256-GCM encryption");
  return out;
}

} // namespace primitive

// One PBKDF2 run yields both keys. Changing the rounds, the salt or the order of the halves gives
// other keys, and nothing sealed before would open.
SyncKeys deriveKeys(const QString &password, const QByteArray &salt) {
  requireSalt(salt);
  QByteArray utf8 = password.toUtf8();
  Wipe wipePassword{utf8.data(), static_cast<size_t>(utf8.size())};
  unsigned char derived[derivedSize];
  Wipe wipeDerived{derived, sizeof derived};
  pbkdf2Into(utf8, salt, iterations, derivedSize, derived);
  SyncKeys keys;
  // This constructor copies the bytes, so the keys survive the wiping of derived on return.
  keys.encryptionKey = QByteArray(reinterpret_cast<const char *>(derived), keySize);
  keys.identifierKey = QByteArray(reinterpret_cast<const char *>(derived) + keySize, keySize);
  return keys;
}

QByteArray newSalt() {
  QByteArray salt(saltSize, Qt::Uninitialized);
  if (RAND_bytes(bytes(salt), saltSize) != 1) openSslFailed("RAND_bytes");
  return salt;
}

namespace {
// A first sync seals every document under one key: the key schedule is made once per thread and
// key, and each document only sets its nonce.
thread_local QByteArray cachedKey;
thread_local CipherContext cachedContext;
thread_local QByteArray cachedOpenKey;
thread_local CipherContext cachedOpenContext;
// Likewise every identifier of a first sync is made under one key: the one-shot HMAC would look
// the algorithms up by name and set the key again for each of them.
thread_local QByteArray cachedMacKey;
thread_local MacContext cachedMac;

void cleanse(const QByteArray &bytes) {
  // In place, through the shared buffer: a detaching write would wipe a fresh copy instead.
  if (!bytes.isEmpty()) OPENSSL_cleanse(const_cast<char *>(bytes.constData()), std::size_t(bytes.size()));
}
} // namespace

void wipe(SyncKeys &keys) {
  cleanse(keys.encryptionKey);
  cleanse(keys.identifierKey);
  keys = SyncKeys{};
  cleanse(cachedKey);
  cachedKey.clear();
  cachedContext.reset(); // freeing a cipher context clears its key schedule
  cleanse(cachedOpenKey);
  cachedOpenKey.clear();
  cachedOpenContext.reset();
  cleanse(cachedMacKey);
  cachedMacKey.clear();
  cachedMac.reset(); // freeing the context clears the key it holds
}

// Each call takes a fresh nonce, so sealing the same text twice gives different strings. The bytes
// are not checked to be UTF-8 here; open does that.
std::string sealUtf8(const SyncKeys &keys, std::string_view utf8) {
  requireKey(keys.encryptionKey);
  // Checked before the cast to int below, which would otherwise cut a large size.
  if (utf8.size() > std::size_t(std::numeric_limits<int>::max() - nonceSize - tagSize))
    throw std::invalid_argument("sync: text too large to seal");
  const int length = static_cast<int>(utf8.size());
  std::string blob(std::size_t(nonceSize + length + tagSize), '\0');
  // Points into blob, as ciphertext does, so blob must not be resized from here on.
  auto *nonce = reinterpret_cast<unsigned char *>(blob.data());
  unsigned char *ciphertext = nonce + nonceSize;
  // Random bytes are drawn a few kilobytes at a time: one call to the generator per document
  // costs more than encrypting a small document.
  thread_local unsigned char pool[nonceSize * 341];
  // Starts as used up, so a thread's first call fills the pool. With 12-byte nonces it holds 12 *
  // 341 = 4092 bytes; being a whole number of nonces, it ends exactly at its size and the 342nd
  // call draws again.
  thread_local std::size_t poolUsed = sizeof pool;
  if (poolUsed == sizeof pool) {
    if (RAND_bytes(pool, int(sizeof pool)) != 1) openSslFailed("RAND_bytes");
    // Reset only after the draw succeeded; after a failure the pool still counts as used up and
    // the next call tries again.
    poolUsed = 0;
  }
  std::memcpy(nonce, pool + poolUsed, nonceSize);
  OPENSSL_cleanse(pool + poolUsed, nonceSize); // a nonce is handed out once
  poolUsed += nonceSize;
  CipherContext &cached = cachedContext;
  // A new context is needed for the thread's first seal, after wipe or a failure, and when the key
  // differs. Otherwise only the nonce is replaced and the key schedule stays.
  if (!cached || cachedKey != keys.encryptionKey) {
    // Assigned before cachedKey: if gcmContext throws, the old context and its key still match.
    cached = gcmContext(true, keys.encryptionKey, nonce);
    cachedKey = keys.encryptionKey;
  } else if (EVP_EncryptInit_ex(cached.get(), nullptr, nullptr, nullptr, nonce) != 1) {
    openSslFailed("AES-256-GCM nonce");
  }
  if (!gcmEncryptInto(cached.get(), reinterpret_cast<const unsigned char *>(utf8.data()), length, ciphertext)) {
    // A context that failed midway is dropped, so the next call builds a clean one.
    cached.reset();
    openSslFailed("AES-256-GCM encryption");
  }
  // Base64 turns each started group of 3 bytes into 4 characters: 33 bytes give 4 * 11 = 44, and
  // 34 give 4 * 12 = 48.
  std::string out(std::size_t(4 * ((blob.size() + 2) / 3)), '\0');
  // EVP_EncodeBlock also writes a closing zero byte that it does not count; it lands on the
  // string's own terminator.
  const int encoded = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), nonce, static_cast<int>(blob.size()));
  out.resize(std::size_t(encoded));
  return out;
}

QString seal(const SyncKeys &keys, const QString &plaintext) {
  const QByteArray utf8 = plaintext.toUtf8();
  return QString::fromLatin1(sealUtf8(keys, std::string_view(utf8.constData(), std::size_t(utf8.size()))));
}

std::optional<QString> open(const SyncKeys &keys, const QString &blob) {
  requireKey(keys.encryptionKey);
  if (blob.size() > std::numeric_limits<int>::max() / 4 * 3) return std::nullopt;
  // A typical document opens in a buffer kept for the thread, so a sync run's thousands of blobs
  // cost no allocation here; a larger one gets its own.
  thread_local std::vector<unsigned char> buffer;
  const std::size_t room = std::size_t(blob.size()) / 4 * 3;
  std::vector<unsigned char> large;
  std::vector<unsigned char> &decoded = room <= 64 * 1024 ? buffer : large;
  decoded.resize(room);
  const std::optional<std::size_t> size = decodeBlobInto(blob, decoded.data());
  struct Clear {
    std::vector<unsigned char> &bytes;
    ~Clear() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  } clear{decoded};
  if (!size || *size < std::size_t(nonceSize + tagSize)) return std::nullopt;
  const int length = static_cast<int>(*size) - nonceSize - tagSize;
  const unsigned char *nonce = decoded.data();
  const unsigned char *ciphertext = nonce + nonceSize;
  unsigned char tag[tagSize];
  std::memcpy(tag, ciphertext + length, tagSize);

  // As for sealing: the key schedule is made once per thread and key, each blob sets its nonce.
  CipherContext &context = cachedOpenContext;
  if (!context || cachedOpenKey != keys.encryptionKey) {
    context = gcmContext(false, keys.encryptionKey, nonce);
    cachedOpenKey = keys.encryptionKey;
  } else if (EVP_DecryptInit_ex(context.get(), nullptr, nullptr, nullptr, nonce) != 1) {
    context.reset();
    openSslFailed("AES-256-GCM nonce");
  }
  // Decrypted in place, after the nonce: the plain bytes never leave the buffer that is wiped.
  unsigned char *plain = decoded.data() + nonceSize;
  int written = 0;
  int finalWritten = 0;
  if (EVP_DecryptUpdate(context.get(), plain, &written, ciphertext, length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(context.get(), plain + written, &finalWritten) != 1 || written + finalWritten != length) {
    // Bytes that failed authentication are never handed on, nor left lying about (the buffer is
    // wiped on the way out).
    return std::nullopt;
  }
  return strictUtf8(QByteArrayView(plain, length));
}

QString itemIdentifier(const SyncKeys &keys, const QString &documentKey) {
  requireKey(keys.identifierKey);
  const QByteArray utf8 = documentKey.toUtf8();
  unsigned char mac[32];
  static EVP_MAC *const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!hmac) openSslFailed("HMAC-SHA-256");
  bool ready = cachedMac && cachedMacKey == keys.identifierKey;
  if (!ready) {
    cleanse(cachedMacKey);
    cachedMacKey.clear();
    cachedMac.reset(EVP_MAC_CTX_new(hmac));
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    if (!cachedMac || EVP_MAC_init(cachedMac.get(), bytes(keys.identifierKey), std::size_t(keys.identifierKey.size()), params) != 1) {
      cachedMac.reset();
      openSslFailed("HMAC-SHA-256");
    }
    cachedMacKey = QByteArray(keys.identifierKey.constData(), keys.identifierKey.size()); // a copy of its own, wiped in place
  } else if (EVP_MAC_init(cachedMac.get(), nullptr, 0, nullptr) != 1) { // the same key again
    cachedMac.reset();
    openSslFailed("HMAC-SHA-256");
  }
  std::size_t macSize = 0;
  if (EVP_MAC_update(cachedMac.get(), reinterpret_cast<const unsigned char *>(utf8.constData()), std::size_t(utf8.size())) != 1 ||
      EVP_MAC_final(cachedMac.get(), mac, &macSize, sizeof mac) != 1 || macSize != sizeof mac) {
    cachedMac.reset();
    openSslFailed("HMAC-SHA-256");
  }
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(mac), 32).toHex());
}

QString contentDigest(const QByteArray &jsonUtf8) {
  return QString::fromStdString(contentDigestHex(std::string_view(jsonUtf8.constData(), std::size_t(jsonUtf8.size()))));
}

QString contentDigest(const QString &jsonText) { return contentDigest(jsonText.toUtf8()); }

// Head and tail are hashed as one run of bytes, so "ab" and "c" give the digest of "abc" without
// being joined first. Exactly 40 characters are written, with no closing zero.
void contentDigestHex(std::string_view head, std::string_view tail, char out[40]) {
  static const EVP_MD *sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  struct ContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
  };
  // Reused by each call on the thread; EVP_DigestInit_ex starts it afresh.
  thread_local std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  if (!sha1 || !context || EVP_DigestInit_ex(context.get(), sha1, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), head.data(), head.size()) != 1 ||
      EVP_DigestUpdate(context.get(), tail.data(), tail.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &digestSize) != 1 || digestSize != 20)
    openSslFailed("SHA-1");
  static constexpr char hex[] = "0123456789abcdef";
  for (int i = 0; i < 20; ++i) {
    // The high half of the byte comes first: 0xa7 becomes "a" from index 10, then "7".
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 15];
  }
}

std::string contentDigestHex(std::string_view jsonUtf8) {
  std::string out(40, '0');
  contentDigestHex(jsonUtf8, {}, out.data());
  return out;
}

// The fresh nonce makes each verifier different, so test one with checkVerifier, not by comparing
// strings.
QString makeVerifier(const SyncKeys &keys) { return seal(keys, QString::fromLatin1(checkText)); }

// False for a wrong key and for a damaged verifier alike.
bool checkVerifier(const SyncKeys &keys, const QString &verifier) {
  const std::optional<QString> opened = open(keys, verifier);
  return opened && *opened == QLatin1String(checkText);
}

// Both sizes are checked because keysFromEntry would refuse an entry with any other. The entry
// contains the keys themselves and must be kept as secret as they are.
QString keysToEntry(const SyncKeys &keys) {
  requireKey(keys.encryptionKey);
  requireKey(keys.identifierKey);
  const QJsonObject entry{{QStringLiteral("k"), QString::fromLatin1(keys.encryptionKey.toBase64())},
                          {QStringLiteral("m"), QString::fromLatin1(keys.identifierKey.toBase64())}};
  return QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact));
}

std::optional<SyncKeys> keysFromEntry(const QString &entry) {
  const QJsonDocument document = QJsonDocument::fromJson(entry.toUtf8());
  // Text that is not JSON gives a null document, which is caught here as well.
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const QJsonValue k = object.value(QStringLiteral("k"));
  const QJsonValue m = object.value(QStringLiteral("m"));
  if (!k.isString() || !m.isString()) return std::nullopt;
  return keysFromBase64(k.toString(), m.toString());
}

// Both keys or none: each must decode to 32 bytes, which is 44 characters of base64.
std::optional<SyncKeys> keysFromBase64(const QString &encryptionKey, const QString &identifierKey) {
  std::optional<QByteArray> encryption = decodeStandardBase64(encryptionKey);
  std::optional<QByteArray> identifier = decodeStandardBase64(identifierKey);
  if (!encryption || !identifier || encryption->size() != keySize || identifier->size() != keySize)
    return std::nullopt;
  return SyncKeys{std::move(*encryption), std::move(*identifier)};
}

} // namespace SyncCrypto

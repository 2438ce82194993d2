#pragma once
// End-to-end encryption of sync: keys from the sync password, sealed blobs, item identifiers,
// content digests and the password verifier. Every primitive is OpenSSL's.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

// Two 32-byte keys; any other length is a programming error and the operation given it throws
// std::invalid_argument.
struct SyncKeys {
  QByteArray encryptionKey; // AES-256-GCM key of every sealed blob
  QByteArray identifierKey; // HMAC-SHA-256 key of item identifiers

  bool operator==(const SyncKeys &) const = default;
};

namespace SyncCrypto {

inline constexpr int keySize = 32;
inline constexpr int saltSize = 16;
inline constexpr int iterations = 60000;
inline constexpr int nonceSize = 12;
inline constexpr int tagSize = 16;

// The text every verifier seals. It belongs to the format: every device must use the same one.
inline constexpr char checkText[] = "Torquell sync check 1";
static_assert(sizeof(checkText) - 1 == 21);

// PBKDF2-HMAC-SHA256 over the UTF-8 bytes of the password as typed. Blocking (tens of ms to a
// second): on the UI thread use deriveKeysAsync. Throws SyncError for a salt that is not 16 bytes.
SyncKeys deriveKeys(const QString &password, const QByteArray &salt);
// The same on a worker thread, so the window keeps responding.
QCoro::Task<SyncKeys> deriveKeysAsync(QString password, QByteArray salt);

// Throws SyncError unless the salt is 16 bytes.
void requireSalt(const QByteArray &salt);

QByteArray newSalt();

// Standard Base64 of nonce, ciphertext and tag.
QString seal(const SyncKeys &keys, const QString &plaintext);
// The same from UTF-8 text to Base64 text, without passing through UTF-16.
std::string sealUtf8(const SyncKeys &keys, std::string_view utf8);
// Nothing for malformed Base64, a short blob, a tag that does not verify or malformed UTF-8.
std::optional<QString> open(const SyncKeys &keys, const QString &blob);

// 64 lower-case hexadecimal characters: HMAC-SHA-256 of the document key.
QString itemIdentifier(const SyncKeys &keys, const QString &documentKey);
// 40 lower-case hexadecimal characters: SHA-1 of the exact JSON text.
QString contentDigest(const QString &jsonText);
QString contentDigest(const QByteArray &jsonUtf8);
std::string contentDigestHex(std::string_view jsonUtf8);
// The digest of head followed by tail, into 40 characters, with no allocation.
void contentDigestHex(std::string_view head, std::string_view tail, char out[40]);

QString makeVerifier(const SyncKeys &keys);
// True only when the verifier opens to exactly the check text; one that does not open is false.
bool checkVerifier(const SyncKeys &keys, const QString &verifier);

// Overwrites the keys' bytes where they lie, in every copy that shares them, and forgets the
// sealing and opening key this thread keeps ready: for turning sync off and for the end of the program.
void wipe(SyncKeys &keys);

// Key custody: the one secure-storage entry that holds both keys, {"k":…,"m":…} with each key in
// standard Base64 (the field names an older state document used for them).
inline constexpr char keysEntryName[] = "sync-keys";
QString keysToEntry(const SyncKeys &keys);
// Nothing unless both keys are canonical standard Base64 of exactly 32 bytes.
std::optional<SyncKeys> keysFromEntry(const QString &entry);
std::optional<SyncKeys> keysFromBase64(const QString &encryptionKey, const QString &identifierKey);

// The primitives under the operations above with every parameter open, so that they can be
// checked against published test vectors.
namespace primitive {
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int rounds, int length);
QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);
// The ciphertext followed by the 16-byte tag.
QByteArray aes256GcmSeal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext);
} // namespace primitive

} // namespace SyncCrypto

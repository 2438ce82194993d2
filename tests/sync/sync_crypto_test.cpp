/*
 * Checks key derivation, sealing, identifiers, digests, verifiers and stored key entries against
 * fixed answers, so that a change which merely agrees with itself still fails. Most tests come as
 * a table and a slot that runs once per row, and they share the two key sets and the helpers
 * below. Bad input falls into two groups: blobs and entries that cannot be read give an empty
 * optional, while a salt or key of the wrong length throws. Several tests repeat calls in a chosen
 * order, because a key kept ready from one call must not affect the next.
 */
#include "run_task.h"
#include "sync_crypto.h"
#include "sync_error.h"

#include <QtTest>

#include <functional>
#include <stdexcept>

// Known answers below were computed outside this code base, in Python 3.11:
//   keys:        hashlib.pbkdf2_hmac('sha256', password.encode('utf-8'), salt, 60000, 64)
//                (the first row also agrees with `openssl kdf -keylen 64 -kdfopt digest:SHA256
//                 -kdfopt iter:60000 ... PBKDF2`)
//   identifiers: hmac.new(identifierKey, key.encode(), hashlib.sha256).hexdigest()
//   digests:     hashlib.sha1(text.encode()).hexdigest()
//   entries:     base64.b64encode(key)
//   blobs:       base64.b64encode(nonce + AESGCM(encryptionKey).encrypt(nonce, text, None)) with the
//                `cryptography` package and the nonce bytes 100..111
namespace {

// Both salts are 16 bytes, the one length deriveKeys accepts.
const QByteArray saltA = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray saltB = QByteArray(16, char(0xff));

// Derived from "correct horse battery staple" and saltA.
SyncKeys keysA() {
  // The 64 derived bytes are cut in half: the first 32 are the encryption key, the last 32 the
  // identifier key. Swapping the halves would break both blobs and identifiers.
  return {QByteArray::fromHex("10fd455aabc2e2c7b8ec1b2f6dad75c1c26cfd96ee0696fb2b3439aa9ab47940"),
          QByteArray::fromHex("6fb6de09b5b861c86dd06ddc1d6bb49a4153f8686c64f6bfa3c1f1dc769bb81b")};
}
// The same password with saltB.
SyncKeys keysB() {
  return {QByteArray::fromHex("32e8cd9a639b7903bace6f561c7954fdab257e58c7bcc97e42e48827f997f07e"),
          QByteArray::fromHex("133a49892764da367203aca472bf0560f416b44c8804580e607aaa728555d233")};
}

QByteArray decodeBlob(const QString &blob) { return QByteArray::fromBase64(blob.toLatin1()); }
QString encodeBlob(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

// Changes the lowest bit of one byte and leaves the length alone, so a refusal comes from the tag
// check and not from a size check. A negative index counts from the end: -1 is the last byte.
QString flipBit(const QString &blob, qsizetype index) {
  QByteArray bytes = decodeBlob(blob);
  if (index < 0) index += bytes.size();
  bytes[index] = char(bytes[index] ^ 0x01);
  return encodeBlob(bytes);
}

// A sealed text long enough to hold "+" and "/" in its Base64 and to need line breaks at 76.
const QString knownGreeting = QStringLiteral("ZGVmZ2hpamtsbW5vvRN1FYFPqKo8GG7NKvN3/uyemjDSDkisDP+LyEkTCQ==");

} // namespace

// Test tables store their values by meta type, so both types need one to serve as columns.
Q_DECLARE_METATYPE(SyncKeys)
Q_DECLARE_METATYPE(std::function<void(const SyncKeys &)>)

class SyncCryptoTest : public QObject {
  Q_OBJECT

private slots:
  // The primitives against their published vectors: RFC 7914 section 11 (PBKDF2-HMAC-SHA256),
  // RFC 4231 test cases 1, 2 and 6 (HMAC-SHA-256), and the GCM specification's test cases 13 to 15
  // with a 256-bit key, which NIST's validation set includes (AES-256-GCM, 96-bit nonce, no AAD).
  void publishedVectors_data() {
    // The primitives run while the table is being built; the slot below only compares. Hex on both
    // sides makes a mismatch readable.
    QTest::addColumn<QByteArray>("computed");
    QTest::addColumn<QByteArray>("expected");
    using namespace SyncCrypto::primitive;
    // Asking for 64 bytes takes two SHA-256 blocks of 32, so the block counter of PBKDF2 is tested
    // as well.
    QTest::newRow("PBKDF2 passwd/salt, 1 round")
        << pbkdf2Sha256("passwd", "salt", 1, 64).toHex()
        << QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    QTest::newRow("PBKDF2 Password/NaCl, 80000 rounds")
        << pbkdf2Sha256("Password", "NaCl", 80000, 64).toHex()
        << QByteArray("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    QTest::newRow("HMAC case 1") << hmacSha256(QByteArray(20, '\x0b'), "Hi There").toHex()
                                 << QByteArray("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    QTest::newRow("HMAC case 2") << hmacSha256("Jefe", "what do ya want for nothing?").toHex()
                                 << QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // The key has 131 bytes and a SHA-256 block 64, so HMAC has to hash the key before using it.
    QTest::newRow("HMAC case 6, a key longer than the block")
        << hmacSha256(QByteArray(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First").toHex()
        << QByteArray("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    const QByteArray zero(32, '\0');
    // With no text the output is the 16-byte tag alone. The primitive does not put the nonce in
    // front; the blobs further down do carry it.
    QTest::newRow("GCM case 13, empty") << aes256GcmSeal(zero, QByteArray(12, '\0'), {}).toHex()
                                        << QByteArray("530f8afbc74536b9a963b4f1c4cb738b");
    // 16 bytes of text give 32 bytes: the ciphertext first, then the tag.
    QTest::newRow("GCM case 14, one zero block")
        << aes256GcmSeal(zero, QByteArray(12, '\0'), QByteArray(16, '\0')).toHex()
        << QByteArray("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
    // Four full blocks of text. The expected value is split where the ciphertext ends and the tag
    // begins.
    QTest::newRow("GCM case 15")
        << aes256GcmSeal(QByteArray::fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"),
                         QByteArray::fromHex("cafebabefacedbaddecaf888"),
                         QByteArray::fromHex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255"))
               .toHex()
        << QByteArray("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"
                      "b094dac5d93471bdec1a502270e3cc6c");
  }

  void publishedVectors() {
    QFETCH(QByteArray, computed);
    QFETCH(QByteArray, expected);
    QCOMPARE(computed, expected);
  }

  void derivesKnownKeys_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<SyncKeys>("expected");
    // This row and the next differ in nothing but the salt, which shows that it reaches the
    // result.
    QTest::newRow("ASCII") << QStringLiteral("correct horse battery staple") << saltA << keysA();
    QTest::newRow("same password, other salt") << QStringLiteral("correct horse battery staple") << saltB << keysB();
    // An empty password is accepted here, whereas an empty salt is refused further down.
    QTest::newRow("empty password") << QString() << saltA
                                    << SyncKeys{QByteArray::fromHex("87391ea7a684c550630b8eb2433bd019f01413ce8aa64b136204e4839f9bba68"),
                                                QByteArray::fromHex("06a43d98f7658cc3567a29ab2fa2a3ca46e0b707df027ab955fa804504838c91")};
    // The precomposed and decomposed forms of one word are different bytes, so different keys.
    QTest::newRow("precomposed") << QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e") << saltA
                                 << SyncKeys{QByteArray::fromHex("e6144c8f58337a3a24c68991ddeb0ae7a0e55dd291be3e0d9c55df1ebf80c67a"),
                                             QByteArray::fromHex("9d97450f14aa7d3cd5c883ca25dd9df82c5b1b4d9296a3bf14a580f9568d5d38")};
    // The password goes in as its UTF-8 bytes, without Unicode normalization. Adding normalization
    // would change the keys for one of these two rows, and blobs sealed under the old keys would
    // no longer open.
    QTest::newRow("decomposed") << QStringLiteral("Cre\u0300me bru\u0302le\u0301e") << saltA
                                << SyncKeys{QByteArray::fromHex("cd7c1cbb878911ac9be33d87d1a2c04982f5bdad3f67410764d0421f2489f58d"),
                                            QByteArray::fromHex("cef3d5e6039ce0b9fd371a49fa6ab8b9f253e9799f0bdbda390f64007b33934c")};
  }
  void derivesKnownKeys() {
    QFETCH(QString, password);
    QFETCH(QByteArray, salt);
    QFETCH(SyncKeys, expected);
    QCOMPARE(SyncCrypto::deriveKeys(password, salt), expected);
  }

  void derivesOffTheUiThreadToTheSameKeys() {
    // The asynchronous form has to agree with the fixed answer itself, not just with deriveKeys.
    const SyncKeys keys = runTask(SyncCrypto::deriveKeysAsync(QStringLiteral("correct horse battery staple"), saltA));
    QCOMPARE(keys, keysA());
  }

  // 15 and 17 sit on either side of the one allowed length, so a check for a minimum or a maximum
  // alone would fail a row.
  void refusesASaltOfAnotherLength_data() {
    QTest::addColumn<QByteArray>("salt");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("15 bytes") << QByteArray(15, 'x');
    QTest::newRow("17 bytes") << QByteArray(17, 'x');
  }
  void refusesASaltOfAnotherLength() {
    QFETCH(QByteArray, salt);
    const QString sentence = QStringLiteral("The sync salt is not 16 bytes long.");
    try {
      SyncCrypto::deriveKeys(QStringLiteral("pw"), salt);
      // Reached only if nothing was thrown; QFAIL then leaves the slot, so the second half does
      // not run.
      QFAIL("derived with a bad salt");
    } catch (const SyncError &error) {
      QCOMPARE(error.message(), sentence);
    }
    try {
      // Call and wait are both inside the try, so it does not matter whether the error is thrown
      // at once or comes out of the task.
      runTask(SyncCrypto::deriveKeysAsync(QStringLiteral("pw"), salt));
      QFAIL("derived with a bad salt");
    } catch (const SyncError &error) {
      QCOMPARE(error.message(), sentence);
    }
  }

  void newSaltsAreSixteenFreshBytes() {
    const QByteArray first = SyncCrypto::newSalt();
    QCOMPARE(first.size(), 16);
    // Two random 16-byte values are equal with a chance of 1 in 2^128, so a match means the bytes
    // are not fresh.
    QVERIFY(first != SyncCrypto::newSalt());
  }

  void opensBlobsSealedElsewhere_data() {
    QTest::addColumn<QString>("blob");
    QTest::addColumn<QString>("expected");
    // 28 bytes, the shortest blob there can be: a 12-byte nonce, no ciphertext and a 16-byte tag.
    QTest::newRow("empty text") << QStringLiteral("ZGVmZ2hpamtsbW5vfQBNC8UpqD679EnLzFzf8A==") << QString();
    QTest::newRow("non-ASCII") << knownGreeting << QStringLiteral("Gr\u00fc\u00dfe, \u4e16\u754c");
  }
  void opensBlobsSealedElsewhere() {
    QFETCH(QString, blob);
    QFETCH(QString, expected);
    const std::optional<QString> opened = SyncCrypto::open(keysA(), blob);
    // Tells an opened empty text from a failure to open. It also has to come before the
    // dereference, because a failed QVERIFY leaves the slot.
    QVERIFY(opened.has_value());
    QCOMPARE(*opened, expected);
  }

  void sealsAndOpens_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("ASCII") << QStringLiteral(R"({"id":"k3x9a1","total":1250.0})");
    // Mixes characters of one, two and four UTF-8 bytes; the last one is a surrogate pair in a
    // QString.
    QTest::newRow("non-ASCII") << QStringLiteral("\u0645\u0631\u062d\u0628\u0627 Zo\u00eb \U0001F697");
    // A leading byte order mark is text like any other and must come back.
    QTest::newRow("leading U+FEFF") << QStringLiteral("\ufeffabc");
    // 1,048,576 letters, to take sealing and opening through a text far larger than the other
    // rows.
    QTest::newRow("1 MB") << QString(1024 * 1024, QLatin1Char('x'));
  }
  void sealsAndOpens() {
    QFETCH(QString, text);
    const QString blob = SyncCrypto::seal(keysA(), text);
    // Only the standard Base64 alphabet, with padding at the end and no breaks in between, which
    // is also what open() insists on.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$")).match(blob).hasMatch());
    // 28 is the nonce (12) plus the tag (16). The size has to come from the UTF-8 form: the
    // non-ASCII row has 12 QChars but 20 bytes, so its blob has 48.
    QCOMPARE(decodeBlob(blob).size(), text.toUtf8().size() + 28);
    const std::optional<QString> opened = SyncCrypto::open(keysA(), blob);
    QVERIFY(opened.has_value());
    QCOMPARE(*opened, text);
  }

  void sealingTwiceGivesDifferentBlobs() {
    const QString text = QStringLiteral("same text");
    const QString first = SyncCrypto::seal(keysA(), text);
    const QString second = SyncCrypto::seal(keysA(), text);
    QVERIFY(first != second);
    // The first 12 bytes are the nonce. AES-GCM loses its protection when a nonce repeats under
    // the same key, so each call to seal needs a new one, even for the same text.
    QVERIFY(decodeBlob(first).left(12) != decodeBlob(second).left(12));
  }

  void opensNothing_data() {
    QTest::addColumn<QString>("blob");
    // The text has 17 bytes, so the blob has 45: nonce at 0 to 11, ciphertext at 12 to 28, tag at
    // 29 to 44. The flipped positions below hit both ends of each part.
    const QString sealed = SyncCrypto::seal(keysA(), QStringLiteral("a sealed document"));
    const QByteArray bytes = decodeBlob(sealed);

    // A well-formed blob of the right length, so nothing but the tag can give it away.
    QTest::newRow("sealed under other keys") << SyncCrypto::seal(keysB(), QStringLiteral("a sealed document"));
    QTest::newRow("nonce, first bit") << flipBit(sealed, 0);
    QTest::newRow("nonce, last byte") << flipBit(sealed, 11);
    QTest::newRow("ciphertext, first byte") << flipBit(sealed, 12);
    // 45 - 17 = 28, the last byte before the tag; -16 in the next row is the first byte of the
    // tag.
    QTest::newRow("ciphertext, last byte") << flipBit(sealed, -17);
    QTest::newRow("tag, first byte") << flipBit(sealed, -16);
    QTest::newRow("tag, last byte") << flipBit(sealed, -1);
    // One byte less than a sealed empty text. Such a blob has no room for nonce and tag, and has
    // to be turned away before it is cut into parts.
    QTest::newRow("27 bytes") << encodeBlob(decodeBlob(SyncCrypto::seal(keysA(), QString())).left(27));
    // 44 bytes are still enough for a nonce and a tag, so the length alone does not rule this out.
    // The last 16 bytes are no longer the real tag, and the check fails.
    QTest::newRow("last byte cut off") << encodeBlob(bytes.chopped(1));
    QTest::newRow("a byte added") << encodeBlob(bytes + 'x');
    QTest::newRow("empty text") << QString();
    QTest::newRow("not Base64") << QStringLiteral("not a sealed blob!");
    // knownGreeting holds both a "+" and a "/", so both replacements change it. A decoder that
    // took either alphabet would open this blob.
    QTest::newRow("URL-safe alphabet")
        << QString(knownGreeting).replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
    // Same bytes as knownGreeting when the bits after the last byte are ignored; not canonical.
    QTest::newRow("bits set after the last byte") << QString(knownGreeting).replace(QStringLiteral("CQ=="), QStringLiteral("CR=="));
    // From here to the space, the sealed bytes are intact and only their spelling differs.
    // QByteArray::fromBase64 skips foreign characters by default, so plain decoding would let the
    // breaks and the space pass.
    QTest::newRow("padding left off") << QString(knownGreeting).remove(QLatin1Char('='));
    QTest::newRow("line break") << QString(knownGreeting).insert(20, QLatin1Char('\n'));
    QTest::newRow("CR LF at the end") << knownGreeting + QStringLiteral("\r\n");
    QTest::newRow("space") << QString(knownGreeting).insert(20, QLatin1Char(' '));
    // U+0410 has no Latin-1 byte. The conversion to Latin-1 must not quietly replace it and carry
    // on with altered text.
    QTest::newRow("letter outside Latin-1") << QString(knownGreeting).replace(4, 1, QChar(0x0410));
    // Tags that verify over bytes that are not UTF-8.
    QTest::newRow("lone 0xff") << QStringLiteral("ZGVmZ2hpamtsbW5vBYKCgIHd2FJLtym0F0pF0BQ=");
    // A lenient decoder would put replacement characters here and return a text nobody sealed.
    // open() has to give nothing instead.
    QTest::newRow("cut-off sequence") << QStringLiteral("ZGVmZ2hpamtsbW5vmwPVS8Bu+F+Wl34543zhCa51hJRr");
    // UTF-8 does not allow the code points U+D800 to U+DFFF, even though they fit its three-byte
    // pattern.
    QTest::newRow("encoded surrogate") << QStringLiteral("ZGVmZ2hpamtsbW5vF8E2zaJPZbJ0DQqaPDzGOTsVVg==");
    // An overlong form spends more bytes on a character than it needs, which UTF-8 forbids.
    QTest::newRow("overlong form") << QStringLiteral("ZGVmZ2hpamtsbW5vOs484W4D5qjQWqQkApPwpmTy");
  }
  void opensNothing() {
    QFETCH(QString, blob);
    // Every row ends in an empty optional, not an exception: a blob that does not open is an
    // ordinary outcome for the caller.
    QCOMPARE(SyncCrypto::open(keysA(), blob), std::nullopt);
  }

  // Opening keeps a thread's key ready: a blob that fails, one under other keys, or a large one
  // in between must not change what the next blob opens to.
  void opensInTurnWhateverCameBefore() {
    const QString a = SyncCrypto::seal(keysA(), QStringLiteral("{\"a\":1}"));
    const QString b = SyncCrypto::seal(keysB(), QStringLiteral("{\"b\":2}"));
    // 204,800 letters, large beside the two short blobs around it.
    const QString large(200 * 1024, QLatin1Char('z'));
    const QString largeBlob = SyncCrypto::seal(keysA(), large);
    const std::optional<QString> openedA(QStringLiteral("{\"a\":1}"));
    QCOMPARE(SyncCrypto::open(keysA(), a), openedA);
    // Fails on the tag under the key already in use; the next line shows that the failure left
    // nothing behind.
    QCOMPARE(SyncCrypto::open(keysA(), flipBit(a, -1)), std::nullopt);
    QCOMPARE(SyncCrypto::open(keysA(), a), openedA);
    // Right after a success with keysA, a blob of keysB has to fail, and then open once its own
    // keys are given.
    QCOMPARE(SyncCrypto::open(keysA(), b), std::nullopt);
    QCOMPARE(SyncCrypto::open(keysB(), b), std::optional<QString>(QStringLiteral("{\"b\":2}")));
    // Would succeed if the key kept from the earlier keysA calls were used in place of the one
    // passed in.
    QCOMPARE(SyncCrypto::open(keysB(), a), std::nullopt);
    QCOMPARE(SyncCrypto::open(keysA(), largeBlob), std::optional<QString>(large));
    // The same blob once more, now after a change of keys and a large text.
    QCOMPARE(SyncCrypto::open(keysA(), a), openedA);
  }

  void identifiesItems_data() {
    QTest::addColumn<QString>("documentKey");
    QTest::addColumn<QString>("expected");
    // The 64 hex digits are the 32 bytes of an HMAC-SHA-256 over the UTF-8 form of the document
    // key.
    QTest::newRow("record") << QStringLiteral("jobs/k3x9a1")
                            << QStringLiteral("fdeecdec1827a45fdb292c87d1d8b19ecbcfc7454cac8e6041b2ed3ae6f0c092");
    QTest::newRow("settings") << QStringLiteral("settings")
                              << QStringLiteral("296386c58c4682b1252cfa9edb7979128f9adaef73f6dbd7cd04aedaaae71bf7");
    // An empty document key is not refused; it has an identifier like any other.
    QTest::newRow("empty") << QString() << QStringLiteral("612f7ee000b42f56e0c135e6fdfcd68fa4f4a7448f05764c9ed459a25449b70b");
    QTest::newRow("non-ASCII") << QStringLiteral("customers/\u00e9")
                               << QStringLiteral("be96019525bcf5fd5342677b89a0f0025356afe4454db26c7ef9e077d82d048b");
  }
  void identifiesItems() {
    QFETCH(QString, documentKey);
    QFETCH(QString, expected);
    QCOMPARE(SyncCrypto::itemIdentifier(keysA(), documentKey), expected);
    // Again under the key made ready by the call before, and after another key.
    QCOMPARE(SyncCrypto::itemIdentifier(keysA(), documentKey), expected);
    // The identifier depends on the identifier key too, so the same document gets a different one
    // under other keys. This call also puts keysB in place before the last check returns to keysA.
    QVERIFY(SyncCrypto::itemIdentifier(keysB(), documentKey) != expected);
    QCOMPARE(SyncCrypto::itemIdentifier(keysA(), documentKey), expected);
  }

  void digestsContent_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // The digest covers the text as written, not its meaning. This row and the next hold the same
    // object with its members in another order, and their digests differ.
    QTest::newRow("key order a, b") << QStringLiteral(R"({"a":1,"b":2})") << QStringLiteral("4acc71e0547112eb432f0a36fb1924c4a738cb49");
    QTest::newRow("key order b, a") << QStringLiteral(R"({"b":2,"a":1})") << QStringLiteral("bdf293b90add9094d1dcb0dc43929211612434ba");
    // 1250.0 and 1250 are equal as numbers but not as text. Whoever compares digests has to write
    // the JSON the same way each time, or unchanged content will look changed.
    QTest::newRow("whole real") << QStringLiteral(R"({"total":1250.0})") << QStringLiteral("efd4591c91599c0d19a7f4cabecd6ed230c7bd31");
    QTest::newRow("integer") << QStringLiteral(R"({"total":1250})") << QStringLiteral("aa6253bd4ccde2da46dc89d4654756d62792f34b");
    QTest::newRow("non-ASCII") << QStringLiteral("{\"name\":\"Zo\u00eb\"}") << QStringLiteral("d2b159ccca966bf55ade405a1a9d7f2fbd8fccc0");
  }
  void digestsContent() {
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QCOMPARE(SyncCrypto::contentDigest(json), expected);
    // The form that takes bytes must agree with the one that takes a QString, which therefore
    // hashes UTF-8.
    QCOMPARE(SyncCrypto::contentDigest(json.toUtf8()), expected);
  }

  void checksVerifiers_data() {
    QTest::addColumn<QString>("verifier");
    QTest::addColumn<bool>("right");
    // A fixed verifier made outside this code. If the check text or the blob layout changed, the
    // row made here would still pass and this one would fail.
    QTest::newRow("made elsewhere, same password and salt")
        << QStringLiteral("ZGVmZ2hpamtsbW5vrg7E2De1oeo8j681rkaYsGfzbn7w3hquL5XdQ1ISsQG1qrNRiA==") << true;
    QTest::newRow("made here") << SyncCrypto::makeVerifier(keysA()) << true;
    QTest::newRow("made with another salt") << SyncCrypto::makeVerifier(keysB()) << false;
    // Only the first letter differs in case, which is enough for entirely different keys.
    QTest::newRow("another password")
        << SyncCrypto::makeVerifier(SyncCrypto::deriveKeys(QStringLiteral("Correct horse battery staple"), saltA)) << false;
    QTest::newRow("check text in another case")
        << QStringLiteral("ZGVmZ2hpamtsbW5vjg7E2De1oeo8j681rkaYsGfzbn7wdbjdN5StmOIfFgI+MlEP+w==") << false;
    QTest::newRow("check text with a space after")
        << QStringLiteral("ZGVmZ2hpamtsbW5vrg7E2De1oeo8j681rkaYsGfzbn7wCvZ98Sn/SPMmP6C9QuxQ0iU=") << false;
    // This blob opens under the right keys, so opening is not enough: the text inside has to match
    // as well.
    QTest::newRow("another sealed text") << SyncCrypto::seal(keysA(), QStringLiteral("hello")) << false;
    // 20 Base64 characters with one "=" are 14 bytes, fewer than the 28 of the shortest blob. The
    // answer is false, not an error.
    QTest::newRow("does not open") << QStringLiteral("bm90IGEgdmVyaWZpZXI=") << false;
    QTest::newRow("empty") << QString() << false;
  }
  void checksVerifiers() {
    QFETCH(QString, verifier);
    QFETCH(bool, right);
    QCOMPARE(SyncCrypto::checkVerifier(keysA(), verifier), right);
  }

  void keepsKeysInOneEntry() {
    const QString entry = SyncCrypto::keysToEntry(keysA());
    // Pins the exact text: "k" is the encryption key, "m" the identifier key, 44 Base64 characters
    // for 32 bytes each. A round trip alone would not notice renamed members, and entries written
    // before the change could no longer be read.
    QCOMPARE(entry, QStringLiteral(R"({"k":"EP1FWqvC4se47Bsvba11wcJs/ZbuBpb7KzQ5qpq0eUA=","m":"b7beCbW4Ycht0G3cHWu0mkFT+GhsZPa/o8Hx3HabuBs="})"));
    QCOMPARE(SyncCrypto::keysFromEntry(entry), keysA());
  }

  void refusesEntriesThatAreNotTwoKeys_data() {
    QTest::addColumn<QString>("entry");
    QTest::newRow("empty") << QString();
    // The bare Base64 of a good key, without the object around it.
    QTest::newRow("not JSON") << QStringLiteral("EP1FWqvC4se47Bsvba11wcJs/ZbuBpb7KzQ5qpq0eUA=");
    QTest::newRow("an array") << QStringLiteral("[]");
    // One good key is not enough; the result is both keys or nothing.
    QTest::newRow("identifier key missing") << QStringLiteral(R"({"k":"EP1FWqvC4se47Bsvba11wcJs/ZbuBpb7KzQ5qpq0eUA="})");
    // A member of the wrong type has to give an empty optional too, not let a JSON type error
    // escape.
    QTest::newRow("a number") << QStringLiteral(R"({"k":"EP1FWqvC4se47Bsvba11wcJs/ZbuBpb7KzQ5qpq0eUA=","m":5})");
    // 44 characters as before, but two "=" signs instead of one make it 31 bytes. The length has
    // to be checked after decoding.
    QTest::newRow("31 bytes") << QStringLiteral(R"({"k":"EP1FWqvC4se47Bsvba11wcJs/ZbuBpb7KzQ5qpq0eQ==","m":"b7beCbW4Ycht0G3cHWu0mkFT+GhsZPa/o8Hx3HabuBs="})");
    // Only one character differs from the good entry: "_" in place of "/".
    QTest::newRow("URL-safe") << QStringLiteral(R"({"k":"EP1FWqvC4se47Bsvba11wcJs_ZbuBpb7KzQ5qpq0eUA=","m":"b7beCbW4Ycht0G3cHWu0mkFT+GhsZPa/o8Hx3HabuBs="})");
  }
  void refusesEntriesThatAreNotTwoKeys() {
    QFETCH(QString, entry);
    QCOMPARE(SyncCrypto::keysFromEntry(entry), std::nullopt);
  }

  void stopsOnAKeyOfAnotherLength_data() {
    // Each row carries the call to make as well as the keys to make it with, so one slot covers
    // all the operations.
    QTest::addColumn<std::function<void(const SyncKeys &)>>("operation");
    QTest::addColumn<SyncKeys>("keys");
    const QByteArray good(32, 'k');
    // Empty, one byte short and one byte long, around the required 32.
    const QList<std::pair<const char *, QByteArray>> lengths{{"empty", {}}, {"31", QByteArray(31, 'k')}, {"33", QByteArray(33, 'k')}};
    for (const auto &[length, bad] : lengths) {
      // One key is bad and the other good, so each row shows that the operation checks the key it
      // uses. Three lengths and six operations make 18 rows.
      const SyncKeys badEncryption{bad, good};
      const SyncKeys badIdentifier{good, bad};
      // The std::function wrapper gives the lambda the exact type of the column; a bare lambda has
      // a type of its own.
      QTest::addRow("seal, %s", length) << std::function([](const SyncKeys &k) { SyncCrypto::seal(k, QStringLiteral("x")); }) << badEncryption;
      // The blob is a good one, so the exception can only come from the key. open() returns an
      // empty optional for bad blobs but throws for a key of the wrong length.
      QTest::addRow("open, %s", length) << std::function([](const SyncKeys &k) { SyncCrypto::open(k, knownGreeting); }) << badEncryption;
      QTest::addRow("verifier, %s", length) << std::function([](const SyncKeys &k) { SyncCrypto::makeVerifier(k); }) << badEncryption;
      QTest::addRow("entry, encryption key %s", length)
          << std::function([](const SyncKeys &k) { SyncCrypto::keysToEntry(k); }) << badEncryption;
      // keysToEntry writes both keys, so it gets a row for each of them being bad.
      QTest::addRow("entry, identifier key %s", length)
          << std::function([](const SyncKeys &k) { SyncCrypto::keysToEntry(k); }) << badIdentifier;
      QTest::addRow("identifier, %s", length)
          << std::function([](const SyncKeys &k) { SyncCrypto::itemIdentifier(k, QStringLiteral("settings")); }) << badIdentifier;
    }
  }
  void stopsOnAKeyOfAnotherLength() {
    QFETCH(std::function<void(const SyncKeys &)>, operation);
    QFETCH(SyncKeys, keys);
    // Requires std::invalid_argument or a type derived from it; an operation that returns, or
    // throws something unrelated, fails the row.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, operation(keys));
  }

  // Wiping overwrites the key bytes every copy shares, and sealing afterwards with other keys
  // still works (the thread's ready key is forgotten, not left pointing at zeros).
  void wipeOverwritesEveryCopy() {
    // Derived here and not taken from keysA(), since this test destroys the key bytes.
    SyncKeys keys = SyncCrypto::deriveKeys(QStringLiteral("correct horse"), QByteArray(16, 'x'));
    const QString sealed = SyncCrypto::seal(keys, QStringLiteral("{}"));
    // QByteArray shares its data between copies until one is written to, so this copy points at
    // the same bytes as keys.
    const SyncKeys copy = keys;
    // Has to write into the shared bytes directly. The usual write access would detach first, zero
    // a private copy and leave the real key in memory.
    SyncCrypto::wipe(keys);
    QVERIFY(keys.encryptionKey.isEmpty());
    // The copy keeps its length of 32 but now reads as zeros, while the wiped original is empty.
    // No copy of wiped keys may be used afterwards.
    QCOMPARE(copy.encryptionKey, QByteArray(SyncCrypto::keySize, '\0'));
    QCOMPARE(copy.identifierKey, QByteArray(SyncCrypto::keySize, '\0'));
    // The same password and salt bring the same keys back in new memory.
    const SyncKeys again = SyncCrypto::deriveKeys(QStringLiteral("correct horse"), QByteArray(16, 'x'));
    QCOMPARE(SyncCrypto::open(again, SyncCrypto::seal(again, QStringLiteral("{\"a\":1}"))), std::optional<QString>(QStringLiteral("{\"a\":1}")));
    // This blob was sealed before the wipe. It opens only if the new keys equal the old ones and
    // no zeroed key is still in use.
    QCOMPARE(SyncCrypto::open(again, sealed), std::optional<QString>(QStringLiteral("{}")));
  }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(SyncCryptoTest)
#include "sync_crypto_test.moc"

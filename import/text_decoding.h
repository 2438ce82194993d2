#pragma once
// The text of a delimited file, in whatever encoding the program that saved it used: UTF-16 and
// UTF-8 by their marks and their bytes, anything else by the code page uchardet finds, decoded by
// Qt's codecs (iconv where Qt has none).

#include <QByteArrayView>
#include <QString>

#include <optional>

struct DecodedText {
  QString text;
  QString encoding;        // as users know it: "UTF-8", "Windows-1252", "Shift_JIS"
  qsizetype unreadable = 0; // bytes that stood for no character, each now U+FFFD
};

DecodedText decodeImportText(QByteArrayView bytes);

// The bytes in the named encoding by glibc's iconv, each sequence it cannot read one U+FFFD
// counted in `unreadable`; nothing when iconv does not know the name. Used where Qt has no codec.
std::optional<QString> decodeWithIconv(QByteArrayView bytes, const char *encoding, qsizetype *unreadable);

#include "text_decoding.h"

#include <QStringDecoder>

#include <uchardet.h>

#if __has_include(<iconv.h>)
#include <cerrno>
#include <iconv.h>
#define TORQUELL_HAVE_ICONV 1
#endif

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

constexpr char16_t replacement = 0xFFFD;

// Code units copied as they are, so surrogate pairs (and stray halves) pass through.
QString fromUtf16(QByteArrayView bytes, bool littleEndian) {
  const auto *in = reinterpret_cast<const uchar *>(bytes.data());
  const qsizetype units = bytes.size() / 2;
  QString text(units, Qt::Uninitialized);
  char16_t *out = reinterpret_cast<char16_t *>(text.data());
  for (qsizetype i = 0; i < units; ++i) {
    const uchar lo = in[2 * i + (littleEndian ? 0 : 1)], hi = in[2 * i + (littleEndian ? 1 : 0)];
    out[i] = char16_t(lo | (hi << 8));
  }
  return text;
}

// UTF-16 saved without its mark still shows itself: text of a sheet is mostly delimiters, digits
// and Latin letters, whose high byte is zero, while no 8-bit text has zero bytes at all.
std::optional<bool> utf16ByZeros(QByteArrayView bytes) {
  const qsizetype sample = std::min<qsizetype>(bytes.size(), 65536) & ~qsizetype(1);
  if (sample < 4) return std::nullopt;
  qsizetype zeros[2] = {0, 0};
  for (qsizetype i = 0; i < sample; ++i)
    if (bytes[i] == 0) ++zeros[i & 1];
  const qsizetype pairs = sample / 2;
  if (zeros[1] * 4 >= pairs && zeros[0] * 16 <= zeros[1]) return true;
  if (zeros[0] * 4 >= pairs && zeros[1] * 16 <= zeros[0]) return false;
  return std::nullopt;
}

struct Utf8Scan {
  qsizetype sequences = 0; // well-formed sequences of two to four bytes
  qsizetype invalid = 0;   // bytes that start no well-formed sequence
  qsizetype marks = 0;     // U+FFFD written in the file itself
};

// Well-formed UTF-8 as the Unicode standard defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF.
Utf8Scan scanUtf8(QByteArrayView bytes) {
  Utf8Scan scan;
  const auto *p = reinterpret_cast<const uchar *>(bytes.data());
  const qsizetype n = bytes.size();
  auto cont = [&](qsizetype at, uchar lo = 0x80, uchar hi = 0xBF) { return at < n && p[at] >= lo && p[at] <= hi; };
  for (qsizetype i = 0; i < n;) {
    const uchar b = p[i];
    qsizetype length = 0;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) length = cont(i + 1) ? 2 : 0;
    else if (b == 0xE0) length = cont(i + 1, 0xA0) && cont(i + 2) ? 3 : 0;
    else if (b == 0xED) length = cont(i + 1, 0x80, 0x9F) && cont(i + 2) ? 3 : 0;
    else if (b >= 0xE1 && b <= 0xEF) length = cont(i + 1) && cont(i + 2) ? 3 : 0;
    else if (b == 0xF0) length = cont(i + 1, 0x90) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    else if (b >= 0xF1 && b <= 0xF3) length = cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    else if (b == 0xF4) length = cont(i + 1, 0x80, 0x8F) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    if (length == 0) {
      ++scan.invalid;
      ++i;
      continue;
    }
    ++scan.sequences;
    if (length == 3 && b == 0xEF && p[i + 1] == 0xBF && p[i + 2] == 0xBD) ++scan.marks;
    i += length;
  }
  return scan;
}

qsizetype countReplacements(const QString &text) { return text.count(QChar(replacement)); }

// Stateless: a sequence cut short at the end is replaced too, not silently kept back.
QString decodeUtf8(QByteArrayView bytes) {
  QStringDecoder utf8(QStringConverter::Utf8,
                      QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  return utf8.decode(bytes);
}

// Bytes a code page leaves undefined come out of some codecs as C1 control characters, invisible
// in every list and form; they stood for no character, so they are counted as unreadable.
void replaceControls(QString &text, qsizetype &unreadable) {
  char16_t *p = reinterpret_cast<char16_t *>(text.data());
  for (qsizetype i = 0, n = text.size(); i < n; ++i)
    if (p[i] >= 0x80 && p[i] <= 0x9F) {
      p[i] = replacement;
      ++unreadable;
    }
}

// Qt's codecs, or iconv where Qt has none. The double-byte pages go to iconv first: Qt 6.4 reads
// them through ICU's IBM tables, which give U+001A (or a private-use character) for a byte they
// cannot read, drop a lead byte cut off at the end without a trace, and swap the control codes
// 0x1A and 0x1C; glibc's tables are Windows' own and say where they stop.
std::optional<QString> decodeCodePage(QByteArrayView bytes, const char *encoding, qsizetype &unreadable,
                                      bool iconvFirst = false) {
  std::optional<QString> text;
  if (iconvFirst) text = decodeWithIconv(bytes, encoding, &unreadable);
  if (!text) {
    QStringDecoder qt(encoding, QStringConverter::Flag::Stateless);
    if (qt.isValid()) {
      text = qt.decode(bytes);
      unreadable = countReplacements(*text);
    } else if (!iconvFirst) {
      text = decodeWithIconv(bytes, encoding, &unreadable);
    }
  }
  if (text) replaceControls(*text, unreadable);
  return text;
}

// What uchardet may answer, as the code page to decode with and the name to show. Windows saves
// "ANSI" text in its own code pages, so an ISO or Mac page of the same letters is read as the
// Windows page (a superset for the letters, and printable where the ISO page has controls).
// `latin` marks the pages uchardet confuses with each other and with Windows-1252 on short files.
struct CodePage {
  std::string_view detected;
  const char *encoding;
  const char *shown;
  bool latin = false;
  bool doubleByte = false;
};

constexpr CodePage westernPage{"WINDOWS-1252", "WINDOWS-1252", "Windows-1252"};

constexpr CodePage codePages[] = {
    {"ISO-8859-1", "WINDOWS-1252", "Windows-1252"},
    {"ISO-8859-15", "WINDOWS-1252", "Windows-1252"},
    {"ISO-8859-3", "WINDOWS-1252", "Windows-1252"},
    {"ISO-8859-10", "WINDOWS-1252", "Windows-1252"},
    {"ISO-8859-14", "WINDOWS-1252", "Windows-1252"},
    {"WINDOWS-1250", "WINDOWS-1250", "Windows-1250", true},
    {"ISO-8859-2", "WINDOWS-1250", "Windows-1250", true},
    {"ISO-8859-16", "WINDOWS-1250", "Windows-1250", true},
    {"MAC-CENTRALEUROPE", "WINDOWS-1250", "Windows-1250", true},
    {"IBM852", "WINDOWS-1250", "Windows-1250", true},
    {"WINDOWS-1254", "WINDOWS-1254", "Windows-1254", true},
    {"ISO-8859-9", "WINDOWS-1254", "Windows-1254", true},
    {"WINDOWS-1257", "WINDOWS-1257", "Windows-1257", true},
    {"ISO-8859-4", "WINDOWS-1257", "Windows-1257", true},
    {"ISO-8859-13", "WINDOWS-1257", "Windows-1257", true},
    {"WINDOWS-1258", "WINDOWS-1258", "Windows-1258", true},
    {"VISCII", "WINDOWS-1258", "Windows-1258", true},
    // Other scripts: Greek and Hebrew letters sit where Windows has them; Cyrillic and Arabic
    // pages put them elsewhere, so uchardet's choice among those stands.
    {"WINDOWS-1251", "WINDOWS-1251", "Windows-1251"},
    {"ISO-8859-5", "ISO-8859-5", "ISO-8859-5"},
    {"KOI8-R", "KOI8-R", "KOI8-R"},
    {"IBM866", "IBM866", "IBM866"},
    {"MAC-CYRILLIC", "MAC-CYRILLIC", "Mac Cyrillic"},
    {"WINDOWS-1253", "WINDOWS-1253", "Windows-1253"},
    {"ISO-8859-7", "WINDOWS-1253", "Windows-1253"},
    {"WINDOWS-1255", "WINDOWS-1255", "Windows-1255"},
    {"ISO-8859-8", "WINDOWS-1255", "Windows-1255"},
    {"WINDOWS-1256", "WINDOWS-1256", "Windows-1256"},
    {"ISO-8859-6", "ISO-8859-6", "ISO-8859-6"},
    {"TIS-620", "WINDOWS-874", "Windows-874"},
    {"SHIFT_JIS", "CP932", "Shift_JIS", false, true},
    {"EUC-JP", "EUC-JP", "EUC-JP", false, true},
    {"GB18030", "GB18030", "GB18030", false, true},
    {"BIG5", "BIG5", "Big5", false, true},
    {"EUC-KR", "CP949", "Windows-949", false, true},
    {"UHC", "CP949", "Windows-949", false, true},
};

// uchardet learns only from lines with upper bytes; a megabyte of them is plenty, and the whole
// of a 15 MB file took it over a second.
std::string detectCharset(QByteArrayView bytes) {
  const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
  if (!detector) return {};
  constexpr qsizetype enough = 1 << 20;
  qsizetype fed = 0;
  for (qsizetype start = 0, n = bytes.size(); start < n && fed < enough;) {
    qsizetype end = bytes.indexOf('\n', start);
    end = end < 0 ? n : end + 1;
    const QByteArrayView line = bytes.sliced(start, std::min(end - start, enough - fed));
    start = end;
    if (std::none_of(line.begin(), line.end(), [](char c) { return uchar(c) >= 0x80; })) continue;
    if (uchardet_handle_data(detector.get(), line.data(), std::size_t(line.size())) != 0) return {};
    fed += line.size();
  }
  uchardet_data_end(detector.get());
  const char *name = uchardet_get_charset(detector.get());
  return name ? std::string(name) : std::string();
}

// The 128 upper bytes as one code page reads them (C1 controls where it has nothing).
QString upperHalf(const char *encoding) {
  QByteArray bytes(128, Qt::Uninitialized);
  for (int b = 0; b < 128; ++b) bytes[b] = char(0x80 + b);
  qsizetype ignored = 0;
  QString text = decodeCodePage(bytes, encoding, ignored).value_or(QString());
  return text.size() == 128 ? text : QString();
}

// Letters of the languages Windows-1252 is written in, leaving out the Icelandic ones, which are
// where Turkish, Vietnamese and Central European pages keep their own letters.
bool westernLetter(QChar c) {
  static const QString rare = QString::fromUtf8("ÐÞÝðþýªºµƒ");
  return c.isLetter() && !rare.contains(c);
}

// Whether `other` reads the file's letters as letters: every upper byte of the file that is a
// letter in `page` is one in `other` too (a Western letter, for Windows-1252).
bool lettersStayLetters(const bool (&present)[128], const CodePage &page, const CodePage &other) {
  const QString theirs = upperHalf(page.encoding), others = upperHalf(other.encoding);
  if (theirs.isEmpty() || others.isEmpty()) return false;
  const bool western = &other == &westernPage;
  for (int b = 0; b < 128; ++b)
    if (present[b] && theirs[b].isLetter() && !(western ? westernLetter(others[b]) : others[b].isLetter())) return false;
  return true;
}

const CodePage &pageNamed(std::string_view detected) {
  for (const CodePage &page : codePages)
    if (page.detected == detected) return page;
  return westernPage;
}

// uchardet can take a short Japanese file for Western text, whose letters are a few upper bytes
// among ASCII; in Japanese most characters are two upper bytes. Such a file is read as Shift_JIS
// when all of it reads so and gives more than half-width katakana, which the bytes of a Western
// or a Chinese text mostly become. (Chinese and Korean uchardet finds on its own.)
const CodePage *japanesePage(QByteArrayView bytes) {
  qsizetype upper = 0;
  for (char c : bytes) upper += uchar(c) >= 0x80;
  if (upper * 4 < bytes.size()) return nullptr;
  const CodePage &japanese = pageNamed("SHIFT_JIS");
  qsizetype unreadable = 0;
  const std::optional<QString> text = decodeCodePage(bytes, japanese.encoding, unreadable, true);
  if (!text || unreadable > 0) return nullptr;
  qsizetype kana = 0, wide = 0;
  for (QChar c : *text) {
    kana += c.unicode() >= 0xFF61 && c.unicode() <= 0xFF9F;
    wide += c.unicode() >= 0x3000 && c.unicode() < 0xFF61;
  }
  return wide > 0 && kana * 10 <= wide ? &japanese : nullptr;
}

// uchardet reads a short Western file as Central European, Nordic or Mac more often than not
// ("Zoë", "José"), and short Turkish as Baltic ("Şahin, Muğla") or Western ("Ayşe"); another
// Latin page stands only when Windows-1252 (and for Baltic, Turkish Windows-1254) would turn one
// of its letters into something that is not a letter of those languages.
const CodePage &latinPageFor(QByteArrayView bytes, const CodePage &page) {
  bool present[128] = {};
  for (char c : bytes)
    if (uchar(c) >= 0x80) present[uchar(c) - 0x80] = true;
  const CodePage &turkish = pageNamed("WINDOWS-1254");
  if (&page == &westernPage) {
    // A Western answer for a word or two of Turkish shows in letters only Icelandic writes:
    // ş, ğ and ı sit where Windows-1252 has þ, ð and ý.
    const QString western = upperHalf(westernPage.encoding);
    static const QString icelandic = QString::fromUtf8("ÐÞÝðþý");
    bool turkishLetters = false;
    for (int b = 0; b < 128 && !western.isEmpty(); ++b)
      turkishLetters = turkishLetters || (present[b] && icelandic.contains(western[b]));
    return turkishLetters && lettersStayLetters(present, westernPage, turkish) ? turkish : westernPage;
  }
  if (lettersStayLetters(present, page, westernPage)) return westernPage;
  if (std::string_view(page.encoding) == "WINDOWS-1257" && lettersStayLetters(present, page, turkish)) return turkish;
  return page;
}

// A few Arabic or Urdu words are too little for uchardet, which then answers Greek or Hebrew,
// scripts none of the program's languages is written in. When Windows-1256 reads every upper
// byte of the file as Arabic script (or punctuation), the file is Arabic; Greek or Hebrew text
// would give some Latin letters there too.
bool arabicReadsAll(QByteArrayView bytes) {
  bool present[128] = {};
  for (char c : bytes)
    if (uchar(c) >= 0x80) present[uchar(c) - 0x80] = true;
  const QString arabic = upperHalf(pageNamed("WINDOWS-1256").encoding);
  if (arabic.isEmpty()) return false;
  bool letter = false;
  for (int b = 0; b < 128; ++b) {
    if (!present[b]) continue;
    const QChar c = arabic[b];
    if (c.script() == QChar::Script_Arabic) letter = letter || c.isLetter();
    else if (c.isLetter() || c == QChar(replacement)) return false;
  }
  return letter;
}

const CodePage &codePageFor(QByteArrayView bytes) {
  const CodePage &page = pageNamed(detectCharset(bytes));
  const std::string_view encoding = page.encoding;
  if ((encoding == "WINDOWS-1253" || encoding == "WINDOWS-1255") && arabicReadsAll(bytes)) return pageNamed("WINDOWS-1256");
  if (!page.latin && encoding != westernPage.encoding) return page;
  if (const CodePage *japanese = japanesePage(bytes)) return *japanese;
  return latinPageFor(bytes, page.latin ? page : westernPage);
}

} // namespace

DecodedText decodeImportText(QByteArrayView bytes) {
  const auto *b = reinterpret_cast<const uchar *>(bytes.data());
  const qsizetype size = bytes.size();
  if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) return {fromUtf16(bytes.sliced(2), true), QStringLiteral("UTF-16LE")};
  if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF) return {fromUtf16(bytes.sliced(2), false), QStringLiteral("UTF-16BE")};
  const bool marked = size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
  const QByteArrayView rest = marked ? bytes.sliced(3) : bytes;
  if (!marked)
    if (const std::optional<bool> little = utf16ByZeros(rest))
      return {fromUtf16(rest, *little), *little ? QStringLiteral("UTF-16LE") : QStringLiteral("UTF-16BE")};

  // A few bad bytes in a file that is otherwise UTF-8 (a value pasted from elsewhere) are only
  // those bytes: read as any other code page, every accented letter of the file would be wrong.
  // In 8-bit text a well-formed multibyte sequence is rare, so more of them than bad bytes is
  // UTF-8; a mark says so on its own.
  const Utf8Scan scan = scanUtf8(rest);
  if (scan.invalid == 0 || marked || scan.sequences > scan.invalid) {
    DecodedText decoded{decodeUtf8(rest), QStringLiteral("UTF-8")};
    if (scan.invalid > 0) decoded.unreadable = countReplacements(decoded.text) - scan.marks;
    return decoded;
  }
  const CodePage &page = codePageFor(rest);
  DecodedText decoded{{}, QString::fromLatin1(page.shown)};
  if (std::optional<QString> text = decodeCodePage(rest, page.encoding, decoded.unreadable, page.doubleByte)) {
    decoded.text = std::move(*text);
    return decoded;
  }
  // Neither Qt nor iconv has the page (a build without either): Latin-1 reads the Western letters,
  // and the C1 controls it would give are not characters anyone typed.
  decoded = {QString::fromLatin1(rest), QStringLiteral("ISO-8859-1")};
  replaceControls(decoded.text, decoded.unreadable);
  return decoded;
}

std::optional<QString> decodeWithIconv(QByteArrayView bytes, const char *encoding, qsizetype *unreadable) {
#ifdef TORQUELL_HAVE_ICONV
  const iconv_t cd = iconv_open("UTF-16LE", encoding);
  if (cd == iconv_t(-1)) return std::nullopt;
  // No encoding makes more characters than bytes, and none needs more than a surrogate pair.
  QString text(bytes.size() + 2, Qt::Uninitialized);
  char *in = const_cast<char *>(bytes.data());
  std::size_t inLeft = std::size_t(bytes.size());
  char *out = reinterpret_cast<char *>(text.data());
  std::size_t outLeft = std::size_t(text.size()) * 2;
  qsizetype bad = 0;
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &out, &outLeft) != std::size_t(-1)) break;
    if (errno == E2BIG || outLeft < 2) break; // cannot happen by the size above; stop rather than overrun
    // EILSEQ: a byte that starts nothing; EINVAL: a sequence cut short at the end.
    *reinterpret_cast<char16_t *>(out) = replacement;
    out += 2;
    outLeft -= 2;
    ++bad;
    ++in;
    --inLeft;
  }
  iconv_close(cd);
  text.truncate((out - reinterpret_cast<char *>(text.data())) / 2);
  if (unreadable) *unreadable = bad;
  return text;
#else
  Q_UNUSED(bytes);
  Q_UNUSED(encoding);
  Q_UNUSED(unreadable);
  return std::nullopt;
#endif
}

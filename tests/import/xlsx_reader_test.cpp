/*
 * Builds small XLSX archives in memory, many of them deliberately damaged or oversized, and checks
 * what the workbook reader makes of them. Helpers start from a valid set of parts, change one
 * entry or one archive field, and write the bytes; the tests then compare either the rows joined
 * into lines or the exact sentence of the ImportError. The path normaliser, the inflater and the
 * XML stream are also tested directly, below the level of a whole workbook. Limits are checked on
 * both sides where possible: a value at the limit must be read, and one past it must be refused.
 * The expected sentences are literal, so rewording an error message means changing it here too.
 */
#include "import_file.h"
#include "inflate.h"
#include "xml_stream.h"
#include "xlsx_reader.h"
#include "zip_archive.h"
#ifndef Q_MOC_RUN // moc misreads the raw strings inside
#include "zip_writer.h"
#endif

#include <QtTest>

using zipwriter::Archive;
using zipwriter::archiveOf;
using zipwriter::deflateRaw;
using zipwriter::Entry;
using zipwriter::put16;
using zipwriter::sheet;
using zipwriter::workbookParts;
using zipwriter::write;
using zipwriter::Written;
using zipwriter::zipOf;

namespace {

// Unsigned 32-bit, which holds the products used here, such as 256 * MiB + 1 = 268,435,457. A
// factor of 4096 would wrap to 0.
constexpr std::uint32_t MiB = 1024 * 1024;

// Rows as "a|b|c" lines, so a failing comparison prints readably.
QStringList flatten(const SheetRows &rows) {
  // An empty cell shows as nothing between two bars, so "||3|4" is a row whose first two columns
  // are empty. A row without cells and a row with one empty cell both give an empty line.
  QStringList lines;
  for (const QStringList &row : rows) lines.append(row.join(u'|'));
  return lines;
}

// Returns the refusal sentence, or an empty string when the bytes were read without an
// ImportError. The rows are thrown away, so a test that expects an empty string checks only that
// reading succeeded. Exceptions of other types pass through.
QString errorOf(const QByteArray &bytes) {
  try {
    readWorkbook(bytes);
  } catch (const ImportError &error) {
    return error.message();
  }
  return {};
}

// The text goes in unescaped, so callers can place entities, nested elements or invalid bytes
// inside the cell. There is no r attribute, so the cell takes the column after the one before it.
QByteArray inlineCell(const QByteArray &text) { return R"(<c t="inlineStr"><is><t>)" + text + "</t></is></c>"; }

// The smallest sheet with content: one row, one cell, "a". Archives built on it that are expected
// to be readable must flatten to the single line "a".
const QByteArray oneRow = sheet("<row>" + inlineCell("a") + "</row>");

// Returns a fresh map each time, so a test can change its copy without touching the next one.
QMap<QByteArray, QByteArray> validParts() { return workbookParts(oneRow); }

// Archive of the valid parts with one entry changed.
template <typename F> QByteArray withEntry(const QByteArray &name, F change) {
  // Changes the entry before the archive is laid out. The name must match exactly: if no entry
  // matches, the archive is written unchanged and stays valid, so a mistyped name in a refusal
  // case shows up as an empty message.
  Archive archive = archiveOf(validParts());
  for (Entry &entry : archive.entries)
    if (entry.name == name) change(entry);
  return write(archive).bytes;
}

// For changes that go beyond one entry: adding, removing or renaming entries, or setting
// archive-wide fields such as the entry count and the directory offset. The callback works on the
// description of the archive, before any bytes exist.
template <typename F> QByteArray withArchive(F change) {
  Archive archive = archiveOf(validParts());
  change(archive);
  return write(archive).bytes;
}

// Overwrites two bytes in place, low byte first as ZIP stores its numbers: 0x1234 becomes 34 12.
// Both positions must already exist in the array.
void set16(QByteArray &bytes, qsizetype at, std::uint16_t value) {
  bytes[at] = char(value & 0xff);
  bytes[at + 1] = char(value >> 8);
}

// DEFLATE streams by hand, for code descriptions zlib's own deflate never writes.
class BitWriter {
public:
  // Writes the lowest bit first, the order DEFLATE uses for header fields and extra bits: bits(2,
  // 2) writes 0, then 1. Huffman codes go in the opposite order, highest bit first, so they are
  // written with bit() in a loop that counts down.
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bit(value >> i & 1);
  }
  void bit(int b) {
    // A new byte is added only when the last one is full, and bits fill it from the lowest upward.
    // m_used is the number of bits taken in the last byte, with 0 meaning that the next bit needs
    // a new byte.
    if (m_used == 0) m_bytes.append('\0');
    if (b) m_bytes[m_bytes.size() - 1] = char(m_bytes.back() | 1 << m_used);
    m_used = (m_used + 1) % 8;
  }
  // Eight zero bytes follow the last bit written, so a decoder that reads ahead does not run out
  // of input there. The streams built here then fail, or end, because of their codes rather than
  // for lack of bytes.
  QByteArray bytes() const { return m_bytes + QByteArray(8, '\0'); }

private:
  QByteArray m_bytes;
  int m_used = 0;
};

// A dynamic block header: final, type 2, then the counts.
BitWriter dynamicHeader(int hlit, int hdist, int hclen) {
  // The three counts are stored less their minimum: hlit + 257 literal and length codes, hdist + 1
  // distance codes, hclen + 4 lengths for the code length code. With 0, 0 and 14 that makes 257, 1
  // and 18.
  BitWriter w;
  w.bits(1, 1);
  w.bits(2, 2);
  w.bits(std::uint32_t(hlit), 5);
  w.bits(std::uint32_t(hdist), 5);
  w.bits(std::uint32_t(hclen), 4);
  return w;
}

// Code length code: only symbols 0 and 1, each 1 bit long (0 -> bit 0, 1 -> bit 1); the order
// of code length lengths is 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1, so 18 entries.
BitWriter zeroOneLengthCode(int hlit, int hdist) {
  // With this code in place, each following bit is itself a code length: bit(0) says "not used"
  // and bit(1) says "1 bit long". Symbol 15 would be the 19th entry of the order; hclen 14 stops
  // at 18, which leaves its length at 0.
  BitWriter w = dynamicHeader(hlit, hdist, 14);
  const int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  for (int symbol : order) w.bits(symbol == 0 || symbol == 1 ? 1 : 0, 3);
  return w;
}

// hclen 15 sends all 19 lengths, each of them 1. Only two codes can be 1 bit long, so 19 of them
// cannot form a prefix code.
QByteArray overSubscribedCodeLengths() {
  BitWriter w = dynamicHeader(0, 0, 15);
  for (int i = 0; i < 19; ++i) w.bits(1, 3);
  return w.bytes();
}

// hclen 0 sends just four lengths, for symbols 16, 17, 18 and 0 in that order. Symbol 16 means
// "repeat the previous length", and here it comes before any length has been read.
QByteArray repeatWithoutPrevious() {
  BitWriter w = dynamicHeader(0, 0, 0);
  w.bits(1, 3); // 16: one bit
  w.bits(0, 3);
  w.bits(0, 3);
  w.bits(1, 3); // 0: one bit; 0 gets code 0, 16 gets code 1
  w.bit(1);     // 16 first: nothing to repeat
  return w.bytes();
}

QByteArray missingEndOfBlock() {
  BitWriter w = zeroOneLengthCode(0, 0);
  w.bit(1); // literal 0: length 1
  w.bit(1); // literal 1: length 1
  // The header promises 257 + 1 = 258 lengths. Two are written above and this loop writes the
  // other 256: indexes 2 to 256 for literals and lengths, and index 257 for the only distance
  // code. Literals 0 and 1 form a complete code by themselves, so the missing end of block is the
  // one fault.
  for (int i = 2; i < 258; ++i) w.bit(0); // 256 (end of block) among the zeros
  return w.bytes();
}

// The one code allowed to be incomplete: a single 1-bit code, here for end of block.
QByteArray loneEndOfBlock() {
  // The 258 lengths are 256 zeros, a 1 for symbol 256 and a 0 for the distance code. The last bit
  // is then symbol 256 itself, so the block ends at once and the output is empty but complete.
  BitWriter w = zeroOneLengthCode(0, 0);
  for (int i = 0; i < 256; ++i) w.bit(0);
  w.bit(1); // 256: length 1
  w.bit(0); // the only distance code: unused
  w.bit(0); // end of block
  return w.bytes();
}

// A stored block that is not the last, then what follows.
QByteArray storedBlock(const QByteArray &data, bool final) {
  // The first byte carries only the final flag, as the type bits of a stored block are 00. The
  // length and its complement follow from the next byte. For the 15 bytes of "hello, workshop" and
  // final false, the block begins 00 0F 00 F0 FF. The length field has 16 bits, so data must not
  // exceed 65,535 bytes.
  QByteArray out(1, char(final ? 1 : 0));
  put16(out, std::uint32_t(data.size()));
  put16(out, std::uint32_t(~data.size() & 0xffff));
  return out + data;
}

// A deflate stream flushed but never finished: the input ends before the final block.
QByteArray unfinishedDeflate(const QByteArray &data) {
  z_stream stream{};
  // Negative window bits ask zlib for a raw stream without its own header and checksum, the form
  // ZIP entries hold.
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size())) + 64), '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = uInt(out.size());
  // A sync flush writes out everything taken in so far, but no final block. A reader can therefore
  // recover all of the data and still finds no proper end.
  deflate(&stream, Z_SYNC_FLUSH);
  out.resize(qsizetype(stream.total_out));
  // total_out has to be read before this call. It frees zlib's state even though the stream was
  // never finished; its result is not looked at.
  deflateEnd(&stream);
  return out;
}

// A part padded with layout spaces to exactly this many bytes.
QByteArray padded(const QByteArray &head, const QByteArray &tail, qsizetype size) {
  // The spaces go between head and tail. For "<sst>" and "</sst>" at 31 MiB that is 32,505,856 -
  // 11 = 32,505,845 spaces. size must be at least the two lengths together, or no space is added
  // and the result is longer than asked.
  return head + QByteArray(size - head.size() - tail.size(), ' ') + tail;
}

// The padding falls after the closing sheetData tag, outside any row or cell, so whatever the size
// the sheet reads as one row with the text "big". size must leave room for the markup.
QByteArray paddedSheet(qsizetype size) {
  return padded(R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>big</t></is></c></row></sheetData>)", "</worksheet>", size);
}

// One compressed copy of a worksheet that inflates to just over 256 MiB (about 260 kB).
const QByteArray &bombPayload() {
  // Built on the first call and kept until the program ends, since it means producing and
  // compressing one byte more than 256 MiB.
  static const QByteArray payload = deflateRaw(paddedSheet(256 * MiB + 1), 1);
  return payload;
}

// A cell's s attribute counts the xf elements of cellXfs from 0: 1 is the built-in date format 14,
// 2 the custom date, 3 to 6 the custom formats 165 to 168, and 7 the plain number format 2. The xf
// in cellStyleXfs is there to be skipped: if it were counted, each index would shift by one and
// s="1" would no longer be a date.
const QByteArray stylesWithDates =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="5">)"
    R"(<numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/><numFmt numFmtId="165" formatCode="&quot;day&quot; 0"/>)"
    R"(<numFmt numFmtId="166" formatCode="[Red]0.00"/><numFmt numFmtId="167" formatCode="[h]:mm"/>)"
    R"(<numFmt numFmtId="168" formatCode="0\d"/></numFmts>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>)"
    R"(<cellXfs count="8"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/>)"
    R"(<xf numFmtId="166"/><xf numFmtId="167"/><xf numFmtId="168"/><xf numFmtId="2"/></cellXfs></styleSheet>)";

// Declares the r prefix that the sheet elements use for their relationship id. Some
// worksheetChoice rows use the prefixes rel and x, which are not declared here, so they pass only
// while the reader does not resolve namespaces.
QByteArray workbookXml(const QByteArray &inside) {
  return R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
         inside + "</workbook>";
}

// Index 0 is "zero", index 1 is "o ne", joined from three runs of which the middle one is a single
// space, and index 2 holds characters outside ASCII. The tests that point a cell at index 0, 1 or
// 2 of this table rely on that order.
const QByteArray sharedStrings =
    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" uniqueCount="3">)"
    R"(<si><t>zero</t></si><si><r><t>o</t></r><r><t xml:space="preserve"> </t></r><r><t>ne</t></r></si>)"
    R"(<si><t>Ñandú 中</t></si></sst>)";

// count elements from a pattern with %1 for a number, each name met once.
QByteArray madeUpNames(int count, const char *pattern) {
  // Numbers run from 0 to count - 1, so "<e%1/>" gives e0, e1, e2 and so on, with no name used
  // twice.
  QByteArray out;
  for (int i = 0; i < count; ++i) out += QByteArray(pattern).replace("%1", QByteArray::number(i));
  return out;
}

#ifndef Q_MOC_RUN // moc misreads these raw strings
// Rows as xlsxwriter writes them: every cell with its reference, 8 columns.
QByteArray xlsxwriterRows(int count) {
  // Columns A, B, G and H point into sharedStrings at 0, 1, 2 and 0. C is day 45000 with style 1,
  // D is the row number, E is 12.5 and F is a boolean. The workbook therefore needs both
  // sharedStrings and stylesWithDates to read as twoHundredThousandRows expects.
  QByteArray rows;
  rows.reserve(qsizetype(count) * 300);
  for (int r = 1; r <= count; ++r) {
    const QByteArray n = QByteArray::number(r);
    rows += R"(<row r=")" + n + R"(" spans="1:8"><c r="A)" + n + R"(" t="s"><v>0</v></c><c r="B)" + n + R"(" t="s"><v>1</v></c>)" +
            R"(<c r="C)" + n + R"(" s="1"><v>45000</v></c><c r="D)" + n + R"("><v>)" + n + R"(</v></c><c r="E)" + n +
            R"("><v>12.5</v></c><c r="F)" + n + R"(" t="b"><v>1</v></c><c r="G)" + n + R"(" t="s"><v>2</v></c><c r="H)" + n +
            R"(" t="s"><v>0</v></c></row>)";
  }
  return rows;
}
#endif

// What a stream reported, as one line: <name a=v>, text, </name>; or the refusal.
class Transcript : public XmlHandler {
public:
  QString line;
  void start(const char *name, const char **attributes) override {
    line += u'<' + QString::fromUtf8(name);
    // The attributes come as a list of name and value pointers in turn, ended by a null name,
    // hence the steps of two.
    for (; *attributes; attributes += 2) line += u' ' + QString::fromUtf8(attributes[0]) + u'=' + QString::fromUtf8(attributes[1]);
    line += u'>';
  }
  void end(const char *name) override { line += "</" + QString::fromUtf8(name) + u'>'; }
  // Texts that arrive in several calls run together, so where the stream cuts them does not show.
  // Each call is decoded by itself, though: a character split between two calls would turn into
  // replacement characters, so the transcript also proves that whole characters are handed on.
  void text(const char *data, std::size_t size) override { line += QString::fromUtf8(data, qsizetype(size)); }
};

// Feeds the XML in pieces of the given size, the last one shorter if need be. piece must be above
// 0, or the loop would never advance. "invalid" is the sentence for XML that is not well-formed;
// on a refusal, what was gathered before it is dropped.
QString transcriptOf(const QByteArray &xml, qsizetype piece) {
  Transcript transcript;
  try {
    XmlStream stream(transcript, "invalid");
    for (qsizetype at = 0; at < xml.size(); at += piece)
      stream.feed(xml.constData() + at, std::size_t(std::min(piece, xml.size() - at)));
    // Without this call, input that simply stops, with elements still open, would not be noticed.
    stream.finish();
  } catch (const ImportError &error) {
    return error.message();
  }
  return transcript.line;
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each row
// added there; a slot without such a partner runs once. The column names and types in a _data slot
// must match the QFETCH lines of its partner.
class XlsxReaderTest : public QObject {
  Q_OBJECT

private slots:
  void paths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("plain") << "xl/workbook.xml" << "xl/workbook.xml";
    QTest::newRow("leading slashes") << "//xl/workbook.xml" << "xl/workbook.xml";
    QTest::newRow("empty and dot segments") << "xl//./worksheets/sheet1.xml" << "xl/worksheets/sheet1.xml";
    QTest::newRow("dot dot") << "xl/worksheets/../sharedStrings.xml" << "xl/sharedStrings.xml";
    // The first two ".." have nothing to remove and are dropped. Then xl and a are added, the next
    // two ".." remove them again, and b is left.
    QTest::newRow("dot dot above the top") << "../../xl/a/../../b" << "b";
    QTest::newRow("case kept") << "XL/Workbook.XML" << "XL/Workbook.XML";
    QTest::newRow("nothing left") << "/./.." << "";
  }
  void paths() {
    QFETCH(QString, path);
    QFETCH(QString, normalised);
    QCOMPARE(normaliseZipPath(path), normalised);
  }

  // Complete means that the final block was reached, Stopped that the stream broke off but what
  // came out before is kept, and DamagedCodes that a block's code table cannot be used. The
  // difference matters further up: a worksheet whose stream stops early is still read, while one
  // with a damaged code table is refused.
  void inflate_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("output");
    using O = InflateResult::Outcome;
    const QByteArray text = "hello, workshop";
    QTest::newRow("whole stream") << deflateRaw(text) << 100 << int(O::Complete) << text;
    QTest::newRow("exactly the cap") << deflateRaw(text) << int(text.size()) << int(O::Complete) << text;
    // The text is 15 bytes long, so the cap here is 14. The expected output is empty because
    // inflate() clears whatever was handed over before the cap was noticed.
    QTest::newRow("one byte over the cap") << deflateRaw(text) << int(text.size() - 1) << int(O::TooLarge) << QByteArray();
    QTest::newRow("trailing bytes after the final block") << deflateRaw(text) + "junk" << 100 << int(O::Complete) << text;
    QTest::newRow("no input") << QByteArray() << 100 << int(O::Stopped) << QByteArray();
    QTest::newRow("input ends early") << unfinishedDeflate(text) << 100 << int(O::Stopped) << text;
    // 0x07 sets the final flag and both type bits, which gives block type 3, the reserved one. The
    // text of the stored block before it must still be delivered.
    QTest::newRow("reserved block type after a block") << storedBlock(text, false) + QByteArray(1, char(0x07)) << 100
                                                       << int(O::Stopped) << text;
    // The second block gives its length as 5 and the complement as 5 too, where FA FF would be
    // right. The size 5 is passed to QByteArray because the literal starts with a zero byte, at
    // which a plain C string would end.
    QTest::newRow("stored length not matching its complement")
        << storedBlock(text, false) + QByteArray("\x00\x05\x00\x05\x00", 5) << 100 << int(O::Stopped) << text;
    // Fixed Huffman block: literal 'a' (0x91 as 8 bits), then length 3 at distance 5 with one byte out.
    BitWriter far;
    far.bits(1, 1);
    far.bits(1, 2);
    // The fixed code for literals below 144 is 0x30 plus the literal, so 'a' (0x61) becomes 0x91.
    // These loops count down because Huffman codes are written highest bit first.
    for (int i = 7; i >= 0; --i) far.bit(0x91 >> i & 1);
    for (int i = 6; i >= 0; --i) far.bit(1 >> i & 1); // length code 257 (3 bytes): 0000001
    for (int i = 4; i >= 0; --i) far.bit(4 >> i & 1); // distance code 4 (5-6), one extra bit
    // The extra bit is 0, so the distance is 5 rather than 6. Only one byte has been put out by
    // then, so the copy would start before the output does. The 'a' is kept and the stream counts
    // as Stopped.
    far.bit(0);
    QTest::newRow("distance before the start") << far.bytes() << 100 << int(O::Stopped) << QByteArray("a");
    QTest::newRow("over-subscribed code lengths") << overSubscribedCodeLengths() << 100 << int(O::DamagedCodes) << QByteArray();
    QTest::newRow("repeat with no previous length") << repeatWithoutPrevious() << 100 << int(O::DamagedCodes) << QByteArray();
    QTest::newRow("no end-of-block code") << missingEndOfBlock() << 100 << int(O::DamagedCodes) << QByteArray();
    QTest::newRow("a lone 1-bit code") << loneEndOfBlock() << 100 << int(O::Complete) << QByteArray();
  }
  void inflate() {
    QFETCH(QByteArray, input);
    QFETCH(int, cap);
    QFETCH(int, outcome);
    QFETCH(QByteArray, output);
    QByteArray out;
    // The output comes in pieces through the callback, which only appends, so the test does not
    // depend on how large the pieces are.
    const InflateResult::Outcome got = inflateRawTo(input.constData(), std::size_t(input.size()), std::size_t(cap),
                                                    [&out](const char *piece, std::size_t n) { out.append(piece, qsizetype(n)); });
    // Output past the cap is never kept.
    if (got == InflateResult::Outcome::TooLarge) out.clear();
    QCOMPARE(int(got), outcome);
    QCOMPARE(out, output);
  }

  // The rows follow a file inwards: finding the archive, its directory, the local entries, the
  // needed parts, their size once inflated, and finally their XML. In most rows a single thing is
  // wrong, so the sentence shows which check refused it.
  void refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    const QString notZip = "This XLSX file is not a valid ZIP-based workbook.";
    QTest::newRow("empty file") << QByteArray() << notZip;
    // A ZIP comment has at most 65,535 bytes, so the end record cannot lie further back than that
    // plus its own 22 bytes. With 65,536 bytes after the archive it is one byte out of reach. The
    // accepted row with a comment of 65,535 bytes is the other side of this limit.
    QTest::newRow("text") << QByteArray("name,phone\nAli,0300\n") << notZip;
    QTest::newRow("end record before the searched range")
        << withArchive([](Archive &) {}) + QByteArray(65536, 'x') << notZip;

    // Only the count is changed and the entries stay few. The answer must still be "too many" and
    // not "damaged", as it is for a count of 7, so the limit is checked before the directory is
    // walked.
    QTest::newRow("65,535 entries counted") << withArchive([](Archive &a) { a.entryCount = 65535; })
                                            << "This XLSX workbook contains too many archive entries.";
    QTest::newRow("4,097 entries counted") << withArchive([](Archive &a) { a.entryCount = 4097; })
                                           << "This XLSX workbook contains too many archive entries.";

    QByteArray badSignature = write(archiveOf(validParts())).bytes;
    {
      const Written w = write(archiveOf(validParts()));
      badSignature = w.bytes;
      // Overwrites the first byte of the first directory header, the 'P' of its signature.
      badSignature[w.directoryOffset] = 'X';
    }
    QTest::newRow("directory header without its signature") << badSignature << "The XLSX archive directory is damaged.";
    QTest::newRow("more entries counted than written") << withArchive([](Archive &a) { a.entryCount = 7; })
                                                       << "The XLSX archive directory is damaged.";

    // The content stays small and only the declared size is raised, so this is refused on the
    // directory's word, before anything is inflated.
    QTest::newRow("worksheet declared over 256 MiB")
        << withEntry("xl/worksheets/sheet1.xml", [](Entry &e) { e.uncompressedSize = 256 * MiB + 1; })
        << "An XLSX archive entry expands beyond the safe limit.";
    QTest::newRow("docProps declared over 256 MiB") << withArchive([](Archive &a) {
      Entry e;
      e.name = "docProps/app.xml";
      e.content = "<x/>";
      e.uncompressedSize = 256 * MiB + 1;
      a.entries.append(e);
    }) << "An XLSX archive entry expands beyond the safe limit.";
    // Shared strings have a lower limit than the worksheet: 32 MiB + 1 is refused here, while a
    // worksheet may declare up to 256 MiB.
    QTest::newRow("shared strings declared over 32 MiB") << withArchive([](Archive &a) {
      Entry e;
      e.name = "xl/sharedStrings.xml";
      e.content = "<sst/>";
      e.uncompressedSize = 32 * MiB + 1;
      a.entries.append(e);
    }) << "An XLSX archive entry expands beyond the safe limit.";
    // Each image is well below the limit of 256 MiB for one entry. It is the sum, 3 * 100 = 300
    // MiB, that goes past 288 MiB.
    QTest::newRow("declared sizes over 288 MiB") << withArchive([](Archive &a) {
      for (int i = 0; i < 3; ++i) {
        Entry e;
        e.name = "xl/media/image" + QByteArray::number(i) + ".png";
        e.content = "png";
        e.uncompressedSize = 100 * MiB;
        a.entries.append(e);
      }
    }) << "This XLSX workbook expands beyond the safe limit.";

    {
      const Written w = write(archiveOf(validParts()));
      QByteArray longComment = w.bytes;
      // Offset 32 of a directory header is the length of its comment. At 65,535 the header claims
      // to run past the end of the file.
      set16(longComment, w.directoryOffset + 32, 0xffff);
      QTest::newRow("comment past the end") << longComment << "The XLSX archive directory is truncated.";
    }
    QTest::newRow("directory offset past the end") << withArchive([](Archive &a) { a.directoryOffset = 0xfffffff0; })
                                                   << "The XLSX archive is truncated.";
    {
      // An end record, then a directory header cut off after its signature and 20 bytes.
      Written w = write(Archive{});
      QByteArray cut = w.bytes;
      set16(cut, 8, 1);
      set16(cut, 10, 1);
      // The end record of an empty archive is 22 bytes long. Both entry counts, at offsets 8 and
      // 10, now say 1, and this makes the directory start at byte 22, right behind the record. The
      // 24 bytes appended there are fewer than the 46 that the fixed part of a directory header
      // takes.
      cut[16] = char(22);
      cut += QByteArray("PK\x01\x02", 4) + QByteArray(20, '\0');
      QTest::newRow("directory header cut short") << cut << "The XLSX archive is truncated.";
    }

    // Bit 0 of the flags marks an encrypted entry. It is fatal here because the workbook part has
    // to be read; the same flag on an entry nobody needs is accepted.
    QTest::newRow("encrypted workbook part") << withEntry("xl/workbook.xml", [](Entry &e) { e.flags = 1; })
                                             << "Password-protected XLSX files are not supported.";
    QTest::newRow("local header without its signature")
        << withEntry("xl/workbook.xml", [](Entry &e) { e.localHeaderOffset = 1; })
        << "The XLSX archive contains a damaged file entry.";
    QTest::newRow("local header past the end")
        << withEntry("xl/workbook.xml", [](Entry &e) { e.localHeaderOffset = 0xfffffff0; })
        << "The XLSX archive contains a damaged file entry.";
    // The local header is intact, but its data would reach about 2 GiB further, past the end of
    // the file.
    QTest::newRow("data past the end") << withEntry("xl/workbook.xml", [](Entry &e) { e.compressedSize = 0x7fffffff; })
                                       << "The XLSX archive entry is truncated.";
    QTest::newRow("bzip2 method") << withEntry("xl/workbook.xml", [](Entry &e) { e.method = 12; })
                                  << "This XLSX file uses an unsupported ZIP compression method.";
    QTest::newRow("deflate64 method") << withEntry("xl/worksheets/sheet1.xml", [](Entry &e) { e.method = 9; })
                                      << "This XLSX file uses an unsupported ZIP compression method.";

    QTest::newRow("no workbook part") << withArchive([](Archive &a) { a.entries.removeIf([](const Entry &e) { return e.name == "xl/workbook.xml"; }); })
                                      << "The XLSX file is missing xl/workbook.xml.";
    QTest::newRow("no worksheet part") << withArchive([](Archive &a) { a.entries.removeIf([](const Entry &e) { return e.name.contains("sheet1"); }); })
                                       << "The XLSX file is missing xl/worksheets/sheet1.xml.";
    // sheet1.xml is still in the archive, but it is not used instead: once a relationship names a
    // target, that part must exist. The fallback to sheet1 is for a workbook whose first sheet has
    // no usable relationship.
    QTest::newRow("relationship to a missing sheet")
        << withEntry("xl/_rels/workbook.xml.rels",
                     [](Entry &e) { e.content.replace("worksheets/sheet1.xml", "worksheets/sheet3.xml"); })
        << "The XLSX file is missing xl/worksheets/sheet3.xml.";
    QTest::newRow("no sheet element") << withEntry("xl/workbook.xml", [](Entry &e) { e.content = workbookXml("<sheets/>"); })
                                      << "No worksheet was found in this XLSX file.";

    // The declared size of 1000 passes the directory check, so the limit has to hold on the bytes
    // that actually come out.
    QTest::newRow("shared strings inflate past 32 MiB, declared small") << withArchive([](Archive &a) {
      Entry e;
      e.name = "xl/sharedStrings.xml";
      e.payload = deflateRaw(padded("<sst><si><t>s</t></si>", "</sst>", 32 * MiB + 1), 1);
      e.uncompressedSize = 1000;
      a.entries.append(e);
    }) << "An XLSX archive entry expands beyond the safe limit.";
    QTest::newRow("worksheet inflates past 256 MiB, declared small")
        << withEntry("xl/worksheets/sheet1.xml", [](Entry &e) {
             e.payload = bombPayload();
             e.uncompressedSize = 1000;
           })
        << "An XLSX archive entry expands beyond the safe limit.";
    QTest::newRow("damaged Huffman table")
        << withEntry("xl/worksheets/sheet1.xml", [](Entry &e) { e.payload = overSubscribedCodeLengths(); })
        << "The XLSX file contains a damaged part.";
    // Shared strings and styles sharing one 31 MiB part's data, then a 240 MiB worksheet.
    QTest::newRow("parts past 288 MiB extracted") << withArchive([](Archive &a) {
      // The parts inflate to 31 + 31 + 240 = 302 MiB, over the 288 MiB allowed in total, though
      // each stays within its own limit of 32 or 256 MiB. Without the styles part it would be 271
      // MiB and fit. The declared 1000 bytes keep the directory check from refusing the file
      // first.
      for (Entry &e : a.entries) {
        if (e.name != "xl/worksheets/sheet1.xml") continue;
        e.payload = deflateRaw(paddedSheet(240 * MiB), 1);
        e.uncompressedSize = 1000;
      }
      const QByteArray packed = deflateRaw(padded("<sst>", "</sst>", 31 * MiB), 1);
      for (const char *name : {"xl/sharedStrings.xml", "xl/styles.xml"}) {
        Entry e;
        e.name = name;
        e.payload = packed;
        // Only the first of the two entries writes local data, so the packed bytes are in the file
        // once but count twice when inflated.
        e.writeLocal = QByteArray(name) == "xl/sharedStrings.xml";
        e.uncompressedSize = 1000;
        a.entries.append(e);
      }
    }) << "This XLSX file is too large to open safely.";

    const QString declarations = "The XLSX file contains unsupported XML declarations.";
    QTest::newRow("doctype in shared strings") << withArchive([](Archive &a) {
      Entry e;
      e.name = "xl/sharedStrings.xml";
      e.content = R"(<?xml version="1.0"?><!DOCTYPE sst SYSTEM "http://example.com/x.dtd"><sst/>)";
      a.entries.append(e);
    }) << declarations;
    // The lower-case doctype is deliberate: the check must not depend on letter case. Refusing the
    // declaration itself means that no entity is ever expanded.
    QTest::newRow("billion laughs") << withEntry("xl/worksheets/sheet1.xml", [](Entry &e) {
      e.content = R"(<?xml version="1.0"?><!doctype lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;">]>)"
                  R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>)";
    }) << declarations;
    QTest::newRow("entity alone, mixed case") << withEntry("xl/workbook.xml", [](Entry &e) { e.content.replace("<sheets>", "<sheets><!EnTiTy x 'y'>"); })
                                              << declarations;

    // Gives the named part XML with an unclosed element, or adds such a part if the archive has
    // none. Each part has its own sentence, so a change to one message must not spill over to the
    // others.
    const auto invalid = [](const QByteArray &name, const char *label, const char *sentence) {
      QTest::newRow(label) << withArchive([&](Archive &a) {
        bool found = false;
        for (Entry &e : a.entries)
          if (e.name == name) e.content = "<a><b></a>", found = true;
        if (!found) {
          Entry e;
          e.name = name;
          e.content = "<a><b></a>";
          a.entries.append(e);
        }
      }) << QString::fromUtf8(sentence);
    };
    invalid("xl/workbook.xml", "workbook metadata", "The XLSX file contains invalid workbook metadata.");
    invalid("xl/_rels/workbook.xml.rels", "workbook relationships", "The XLSX file contains invalid workbook relationships.");
    invalid("xl/sharedStrings.xml", "shared strings", "The XLSX file contains invalid shared strings.");
    invalid("xl/styles.xml", "styles", "The XLSX file contains invalid styles.");
    invalid("xl/worksheets/sheet1.xml", "first worksheet", "The XLSX file contains an invalid first worksheet.");
    QTest::newRow("empty worksheet part") << withEntry("xl/worksheets/sheet1.xml", [](Entry &e) { e.content.clear(); })
                                          << "The XLSX file contains an invalid first worksheet.";

    // Each row holds a value, because blank rows are not counted. One row fewer is read, as
    // exactlyTheRowLimit shows.
    QByteArray manyRows;
    for (int i = 0; i < 200001; ++i) manyRows += "<row><c><v>1</v></c></row>";
    QTest::newRow("200,001 rows") << zipOf(workbookParts(sheet(manyRows)))
                                  << "The file has more than 200000 rows.";
  }
  void refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QCOMPARE(errorOf(bytes), message);
  }

  // Archives that look odd but hold a readable workbook.
  void accepted_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("rows");
    const QStringList a{"a"};
    QTest::newRow("deflated") << zipOf(validParts()) << a;
    QTest::newRow("stored") << zipOf(validParts(), 0) << a;
    QTest::newRow("end record at the edge of the searched range")
        << withArchive([](Archive &archive) { archive.archiveComment = QByteArray(65535, 'c'); }) << a;
    QTest::newRow("bytes before the archive") << withArchive([](Archive &archive) { archive.prefix = "#!/bin/sh\n"; }) << a;
    // Both declared sizes are far larger than what the entry really holds. The row is accepted all
    // the same, so the declared size serves only for the limits and is not compared with the
    // inflated length.
    QTest::newRow("worksheet declared exactly 32 MiB")
        << withEntry("xl/worksheets/sheet1.xml", [](Entry &e) { e.uncompressedSize = 32 * MiB; }) << a;
    QTest::newRow("worksheet declared exactly 256 MiB")
        << withEntry("xl/worksheets/sheet1.xml", [](Entry &e) { e.uncompressedSize = 256 * MiB; }) << a;
    QTest::newRow("names with leading slash and dot segments") << withArchive([](Archive &archive) {
      // The names must come out by the same rules that paths() checks:
      // "/./xl/worksheets/../worksheets//sheet1.xml" is xl/worksheets/sheet1.xml.
      for (Entry &e : archive.entries) e.name = "/./" + e.name;
      archive.entries.last().name.replace("worksheets/", "worksheets/../worksheets//");
    }) << a;
    QTest::newRow("a later entry replaces an earlier one") << withArchive([](Archive &archive) {
      Entry e;
      e.name = "xl/worksheets/sheet1.xml";
      e.content = sheet("<row>" + inlineCell("later") + "</row>");
      archive.entries.append(e);
    }) << QStringList{"later"};
    QTest::newRow("letter case of names matters") << withArchive([](Archive &archive) {
      Entry e;
      e.name = "XL/worksheets/sheet1.xml";
      e.content = sheet("<row>" + inlineCell("upper") + "</row>");
      archive.entries.append(e);
    }) << a;
    // Neither the encryption flag nor the unknown method may matter, since both concern only an
    // entry whose data is read.
    QTest::newRow("encrypted entry never read") << withArchive([](Archive &archive) {
      Entry e;
      e.name = "xl/vbaProject.bin";
      e.content = "secret";
      e.flags = 1;
      e.method = 99;
      archive.entries.append(e);
    }) << a;
    QTest::newRow("4,096 entries sharing one local header") << withArchive([](Archive &archive) {
      // The loop counts the valid parts too, so the archive ends up with exactly 4,096 entries,
      // the most that is accepted. Using the current size in the name keeps the names distinct.
      while (archive.entries.size() < 4096) {
        Entry e;
        e.name = "xl/media/image" + QByteArray::number(archive.entries.size()) + ".png";
        e.content = "png";
        e.writeLocal = false;
        archive.entries.append(e);
      }
    }) << a;
    // The counterpart to the row above that declares too much: a declared 10 bytes does not cut
    // the output short.
    QTest::newRow("declared small, inflates to 1 MiB")
        << withEntry("xl/worksheets/sheet1.xml", [](Entry &e) {
             e.content = paddedSheet(MiB);
             e.uncompressedSize = 10;
           })
        << QStringList{"big"};
    QTest::newRow("worksheet inflates to exactly 256 MiB")
        << withEntry("xl/worksheets/sheet1.xml", [](Entry &e) { e.payload = deflateRaw(paddedSheet(256 * MiB), 1); })
        << QStringList{"big"};
    QTest::newRow("shared strings inflate to exactly 32 MiB") << withArchive([](Archive &a) {
      Entry e;
      e.name = "xl/sharedStrings.xml";
      e.payload = deflateRaw(padded("<sst><si><t>s</t></si>", "</sst>", 32 * MiB), 1);
      a.entries.append(e);
    }) << a;
    // The whole worksheet has come out before the stream breaks, so it is read. The same holds for
    // the next row, where the input ends without a final block.
    QTest::newRow("deflate stops at a reserved block type") << withEntry("xl/worksheets/sheet1.xml", [](Entry &e) {
      e.payload = storedBlock(e.content, false) + QByteArray(1, char(0x07));
    }) << a;
    QTest::newRow("deflate input ends early")
        << withEntry("xl/worksheets/sheet1.xml", [](Entry &e) { e.payload = unfinishedDeflate(e.content); }) << a;
  }
  void accepted() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, rows);
    // Unlike refused(), this does not catch an ImportError: a refusal leaves the test function as
    // an exception instead of showing up as a failed comparison.
    QCOMPARE(flatten(readWorkbook(bytes)), rows);
  }

  void exactlyTheRowLimit() {
    QByteArray manyRows;
    for (int i = 0; i < 200000; ++i) manyRows += "<row><c><v>1</v></c></row>";
    manyRows += "<row><c><v> </v></c></row><row/>"; // blank rows do not count
    QCOMPARE(readWorkbook(zipOf(workbookParts(sheet(manyRows)))).size(), std::size_t(200000));
  }

  void cells_data() {
    QTest::addColumn<QByteArray>("sheetRows");
    QTest::addColumn<QStringList>("rows");
    // C is the third column, so two empty cells come first, and the cell without a reference
    // follows in D.
    QTest::newRow("cells without r follow the one before") << QByteArray(R"(<row><c r="C1"><v>3</v></c><c><v>4</v></c></row>)")
                                                           << QStringList{"||3|4"};
    QTest::newRow("A and D only") << QByteArray(R"(<row><c r="A1"><v>1</v></c><c r="D1"><v>4</v></c></row>)")
                                  << QStringList{"1|||4"};
    QTest::newRow("an empty cell still counts") << QByteArray(R"(<row><c r="A1"><v>1</v></c><c r="C1"/></row>)")
                                                << QStringList{"1||"};
    QTest::newRow("lower-case references") << QByteArray(R"(<row><c r="b7"><v>2</v></c></row>)") << QStringList{"|2"};
    QTest::newRow("reference without letters") << QByteArray(R"(<row><c r="C1"><v>3</v></c><c r="17"><v>4</v></c></row>)")
                                               << QStringList{"||3|4"};
    // AB is 1 * 26 + 2 = 28, the 28th column, so 27 empty cells stand before the text.
    QTest::newRow("two-letter columns") << QByteArray(R"(<row><c r="AB1"><v>x</v></c></row>)")
                                        << QStringList{QString(27, u'|') + "x"};
    // XFD is column 24 * 676 + 6 * 26 + 4 = 16,384, the last one a sheet has, and XFE is the next.
    // The cell without a reference follows XFE and is dropped with it. Fourteen letters Z give a
    // number beyond 64 bits, so counting the letters must not wrap round to a valid column.
    QTest::newRow("beyond XFD ignored, and the cell after it")
        << QByteArray(R"(<row><c r="A1"><v>1</v></c><c r="XFE1"><v>9</v></c><c><v>10</v></c><c r="ZZZZZZZZZZZZZZ1"><v>11</v></c></row>)")
        << QStringList{"1"};
    QTest::newRow("a row only beyond XFD is dropped") << QByteArray(R"(<row><c r="XFE1"><v>9</v></c></row>)") << QStringList{};
    QTest::newRow("row numbers unused, order kept")
        << QByteArray(R"(<row r="9"><c><v>9</v></c></row><row r="2"><c><v>2</v></c></row>)") << QStringList{"9", "2"};
    QTest::newRow("blank rows dropped")
        << QByteArray(R"(<row/><row><c r="B2"/></row><row>)" + inlineCell(" \t ") + R"(</row><row><c><v>1</v></c></row>)")
        << QStringList{"1"};
    QTest::newRow("inline strings in runs")
        << QByteArray(R"(<row><c t="inlineStr"><is><r><t>Ab</t></r><r><t xml:space="preserve"> </t></r><r><t>ç</t></r></is></c></row>)")
        << QStringList{"Ab ç"};
    // Only the value 1 counts as true. An empty cell and even the word "true" read as FALSE.
    QTest::newRow("booleans") << QByteArray(R"(<row><c t="b"><v>1</v></c><c t="b"><v>0</v></c><c t="b"/><c t="b"><v>true</v></c></row>)")
                              << QStringList{"TRUE|FALSE|FALSE|FALSE"};
    QTest::newRow("errors") << QByteArray(R"(<row><c t="e"><v>#DIV/0!</v></c><c><v>1</v></c></row>)") << QStringList{"|1"};
    // The index " 1 " has spaces round it and must still be found.
    QTest::newRow("shared strings")
        << QByteArray(R"(<row><c t="s"><v>0</v></c><c t="s"><v> 1 </v></c><c t="s"><v>2</v></c></row>)")
        << QStringList{"zero|o ne|Ñandú 中"};
    QTest::newRow("shared string indexes that miss")
        << QByteArray(R"(<row><c t="s"><v>3</v></c><c t="s"><v>-1</v></c><c t="s"><v>x</v></c><c t="s"/><c><v>1</v></c></row>)")
        << QStringList{"||||1"};
    QTest::newRow("formula strings and numbers")
        << QByteArray(R"(<row><c t="str"><f>A2</f><v>text</v></c><c><f>1+1</f><v>2</v></c><c t="n"><v>1.5E-3</v></c><c><f>X</f></c></row>)")
        << QStringList{"text|2|1.5E-3|"};
    QTest::newRow("entities and character references")
        << QByteArray(R"(<row>)" + inlineCell("&lt;a&amp;b&gt; &#233;&#x4E2D;&quot;&apos;") + "</row>") << QStringList{"<a&b> é中\"'"};
    QTest::newRow("unknown entity kept as written") << QByteArray("<row>" + inlineCell("&nbsp;x") + "</row>") << QStringList{"&nbsp;x"};
    QTest::newRow("CDATA value") << QByteArray(R"(<row><c><v><![CDATA[12]]></v></c></row>)") << QStringList{"12"};
    // The literal is split after \xff because a hex escape takes as many hex digits as follow, and
    // b is one of them.
    QTest::newRow("invalid UTF-8 becomes a replacement character")
        << QByteArray("<row>" + inlineCell("a\xff" "b") + "</row>") << QStringList{QStringLiteral("a\uFFFDb")};
    QTest::newRow("prefixed elements")
        << QByteArray(R"(<x:row xmlns:x="urn:x"><x:c t="inlineStr"><x:is><x:t>p</x:t></x:is></x:c><x:c><x:v>2</x:v></x:c></x:row>)")
        << QStringList{"p|2"};
    // The cell of the inner row counts for both rows: it stands in its place in the outer one and
    // again as a row of its own, listed after the outer one although it ends first.
    QTest::newRow("a row inside a row")
        << QByteArray(R"(<row><c><v>1</v></c><row><c><v>2</v></c></row><c><v>3</v></c></row>)") << QStringList{"1|2|3", "2"};
    QTest::newRow("a cell inside a cell") << QByteArray(R"(<row><c><v>1</v><c><v>2</v></c></c></row>)") << QStringList{"1|2"};
    // Depth alone is no reason to refuse at half a million levels, and handling it must not use up
    // the call stack. Two million levels are refused, as hostileShapes shows.
    QTest::newRow("elements nested half a million deep")
        << QByteArray("<row>" + inlineCell(QByteArray("<b>").repeated(500000) + "deep" + QByteArray("</b>").repeated(500000)) + "</row>")
        << QStringList{"deep"};
    QTest::newRow("line ends inside text") << QByteArray("<row>" + inlineCell("one\r\ntwo") + "</row>") << QStringList{"one\ntwo"};
    // A text or value first seen in a column that is dropped must not be lost for a later cell
    // that holds the same one.
    QTest::newRow("texts first met beyond XFD, kept where they come again")
        << QByteArray(R"(<row><c r="XFE1"><v>7</v></c><c r="A1"><v>7</v></c><c r="XFE1" t="b"><v>1</v></c><c r="B1" t="b"><v>1</v></c>)"
                      R"(<c r="XFE1" t="s"><v>0</v></c><c r="C1" t="s"><v>0</v></c></row>)")
        << QStringList{"7|TRUE|zero"};
    // A2 appears twice in the second row and the later cell wins, giving 6. The 5 it replaces must
    // stay untouched in the first row, which has the same text.
    QTest::newRow("repeated texts across rows, a later cell replacing one")
        << QByteArray(R"(<row><c><v>5</v></c><c t="s"><v>2</v></c></row><row><c r="A2"><v>5</v></c><c r="A2"><v>6</v></c><c t="s"><v>2</v></c></row>)")
        << QStringList{"5|Ñandú 中", "6|Ñandú 中"};
  }
  void cells() {
    QFETCH(QByteArray, sheetRows);
    QFETCH(QStringList, rows);
    auto parts = workbookParts(sheet(sheetRows));
    parts["xl/sharedStrings.xml"] = sharedStrings;
    QCOMPARE(flatten(readWorkbook(zipOf(parts))), rows);
  }

  // A text many cells share is stored once; trimming it for the sheet trims it for every cell, the
  // header's among them, and a row of nothing but a blank shared text is still dropped.
  void sharedTextsInTheSheet() {
    auto parts = workbookParts(sheet(R"(<row><c t="s"><v>0</v></c><c t="inlineStr"><is><t>b</t></is></c></row>)"
                                     R"(<row><c t="s"><v>0</v></c><c t="s"><v>0</v></c></row>)"
                                     R"(<row><c t="s"><v>1</v></c><c t="s"><v>1</v></c></row>)"
                                     R"(<row><c t="s"><v>1</v></c><c t="s"><v>0</v></c></row>)"));
    parts["xl/sharedStrings.xml"] = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                                    R"(<si><t xml:space="preserve">  Name </t></si><si><t xml:space="preserve"> </t></si></sst>)";
    // Text 0 is "  Name " and text 1 a single space. The first row becomes the column keys, the
    // third holds only blanks and is dropped, and the fourth keeps its empty first cell. Four rows
    // in the file thus leave two.
    const ImportSheet read = readImportFile(QStringLiteral("shared.xlsx"), zipOf(parts));
    QCOMPARE(read.columnKeys, (QStringList{"name", "b"}));
    QCOMPARE(flatten(read.rows), (QStringList{"Name|Name", "|Name"}));
  }

  // The stream reads the same whatever pieces the inflater hands it: every look ahead (entities,
  // comments, CDATA, declarations, split UTF-8) is tried across a boundary.
  void streamPieces_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("transcript");
    QTest::newRow("elements, attributes, text") << QByteArray(R"(<a x="1"><b>t</b></a>)") << "<a x=1><b>t</b></a>";
    QTest::newRow("predefined entities and references") << QByteArray("<a>&lt;&amp;&gt;&quot;&apos;&#233;&#x4E2D;</a>")
                                                        << QStringLiteral("<a><&>\"'é中</a>");
    QTest::newRow("unknown entities kept, in text and attributes") << QByteArray(R"(<a v="&x;">&nbsp;&am;&</a>)")
                                                                   << "<a v=&x;>&nbsp;&am;&</a>";
    QTest::newRow("CDATA and comments kept as they are") << QByteArray("<a><![CDATA[&nbsp; <b>]]><!-- &x; <b> --></a>")
                                                         << "<a>&nbsp; <b></a>";
    QTest::newRow("instruction with an ampersand") << QByteArray("<?pi a&b?><a/>") << "<a></a>";
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF<a>x</a>") << "<a>x</a>";
    // After three whole characters come the broken ones. A stray byte FF gives one replacement
    // character, as does a sequence cut short (E4 B8, and F0 9F before the tag). ED A0 80 encodes
    // a surrogate, which UTF-8 does not allow, and gives three. The counts must be the same
    // wherever the pieces are cut.
    QTest::newRow("split and broken UTF-8")
        << QByteArray("<a>\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80|\xFF|\xE4\xB8|\xED\xA0\x80|\xF0\x9F</a>")
        << QStringLiteral("<a>é中\U0001F600|\uFFFD|\uFFFD|\uFFFD\uFFFD\uFFFD|\uFFFD</a>");
    QTest::newRow("doctype") << QByteArray(R"(<?xml version="1.0"?><!DocType a><a/>)")
                             << "The XLSX file contains unsupported XML declarations.";
    // The search for declarations does not look at context, so even one inside a comment has the
    // file refused.
    QTest::newRow("entity inside a comment") << QByteArray("<a><!-- <!ENTITY x 'y'> --></a>")
                                             << "The XLSX file contains unsupported XML declarations.";
    QTest::newRow("not well-formed") << QByteArray("<a><b></a>") << "invalid";
    QTest::newRow("encoding declared, not followed") << QByteArray(R"(<?xml version="1.0" encoding="ISO-8859-1"?><a>é</a>)")
                                                     << QStringLiteral("<a>é</a>");
  }
  void streamPieces() {
    QFETCH(QByteArray, xml);
    QFETCH(QString, transcript);
    // A size of 1 puts a boundary between any two bytes, 2, 5 and 17 move the boundaries about,
    // and the last size feeds everything at once. All of them must give the same transcript.
    for (qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(17), xml.size()})
      QVERIFY2(transcriptOf(xml, piece) == transcript, qPrintable(QString::number(piece) + ": " + transcriptOf(xml, piece)));
  }

  // Rows as read (lines of "a|b") or the refusal.
  void columnLimit_data() {
    QTest::addColumn<QByteArray>("sheetRows");
    QTest::addColumn<QString>("outcome");
    const QString tooWide = "The file has more than 1,000 columns.";
    // ALL is 1 * 676 + 12 * 26 + 12 = 1,000, the last column allowed, and ALM is 1,001. Only cells
    // with text count towards the limit: the last row has an empty cell in ALM and a blank one in
    // XFD and reads as a single column.
    QTest::newRow("text in the 1,000th column") << QByteArray(R"(<row><c r="ALL1"><v>last</v></c></row>)")
                                                << QString(999, u'|') + "last";
    QTest::newRow("text in the 1,001st column") << QByteArray(R"(<row><c r="ALM1"><v>x</v></c></row>)") << tooWide;
    QTest::newRow("text in column XFD") << QByteArray(R"(<row><c r="A1"><v>1</v></c><c r="XFD1"><v>x</v></c></row>)") << tooWide;
    QTest::newRow("the 1,001st cell without references")
        << QByteArray("<row>" + QByteArray("<c><v>1</v></c>").repeated(1001) + "</row>") << tooWide;
    QTest::newRow("empty and blank cells far to the right")
        << QByteArray(R"(<row><c r="A1"><v>1</v></c><c r="ALM1" s="1"/><c r="XFD1" t="inlineStr"><is><t> </t></is></c></row>)")
        << "1";
  }
  void columnLimit() {
    QFETCH(QByteArray, sheetRows);
    QFETCH(QString, outcome);
    const QByteArray bytes = zipOf(workbookParts(sheet(sheetRows)));
    const QString refusal = errorOf(bytes);
    // A file that is not refused is read a second time for its rows, since errorOf keeps only the
    // message.
    QCOMPARE(refusal.isEmpty() ? flatten(readWorkbook(bytes)).join(u'\n') : refusal, outcome);
  }

  // A number styled as a percentage reads as the spreadsheet shows it, the decimal point moved on
  // the digits as written; anything else in such a cell stays as it is.
  void percents_data() {
    QTest::addColumn<QByteArray>("cells");
    QTest::addColumn<QString>("text");
    // The point moves two places to the right in the written digits, without going through a
    // double: 0.125 gives 12.5, 1.5E-3 is 0.0015 and gives 0.15, and a number of 17 digits keeps
    // them all. Zeros left over are dropped, so 0.07 gives 7, and -0 gives 0.
    QTest::newRow("built-in 0%") << QByteArray(R"(<c s="1"><v>0.125</v></c>)") << "12.5";
    QTest::newRow("built-in 0.00%") << QByteArray(R"(<c s="2"><v>0.07</v></c>)") << "7";
    QTest::newRow("custom, with a colour") << QByteArray(R"(<c s="3"><v>1</v></c>)") << "100";
    QTest::newRow("negative") << QByteArray(R"(<c s="1"><v>-0.5</v></c>)") << "-50";
    QTest::newRow("small, with an exponent") << QByteArray(R"(<c s="1"><v>1.5E-3</v></c>)") << "0.15";
    QTest::newRow("large exponent") << QByteArray(R"(<c s="1"><v>1.25E+2</v></c>)") << "12500";
    QTest::newRow("more digits than a double holds") << QByteArray(R"(<c s="1"><v>0.12345678901234567</v></c>)")
                                                     << "12.345678901234567";
    QTest::newRow("zero") << QByteArray(R"(<c s="1"><v>-0</v></c>)") << "0";
    QTest::newRow("percent sign only quoted") << QByteArray(R"(<c s="4"><v>0.5</v></c>)") << "0.5";
    QTest::newRow("percent sign only escaped") << QByteArray(R"(<c s="5"><v>0.5</v></c>)") << "0.5";
    QTest::newRow("percent sign only in brackets") << QByteArray(R"(<c s="6"><v>0.5</v></c>)") << "0.5";
    // A format with both a day and a percent sign is treated as a date, so the date check must
    // win.
    QTest::newRow("a date format with a percent sign") << QByteArray(R"(<c s="7"><v>45000</v></c>)") << "2023-03-15";
    QTest::newRow("formula text") << QByteArray(R"(<c s="1" t="str"><v>n/a</v></c>)") << "n/a";
    // The type str marks text from a formula, which is not converted even when it looks like a
    // number. The next row has type n and is.
    QTest::newRow("formula text that looks like a number") << QByteArray(R"(<c s="1" t="str"><v>0.5</v></c>)") << "0.5";
    QTest::newRow("number typed as one") << QByteArray(R"(<c s="1" t="n"><v>0.5</v></c>)") << "50";
    QTest::newRow("not a number") << QByteArray(R"(<c s="1"><v>12 %</v></c>)") << "12 %";
    QTest::newRow("shared string") << QByteArray(R"(<c s="1" t="s"><v>0</v></c>)") << "zero";
    QTest::newRow("boolean") << QByteArray(R"(<c s="1" t="b"><v>1</v></c>)") << "TRUE";
  }
  void percents() {
    QFETCH(QByteArray, cells);
    QFETCH(QString, text);
    auto parts = workbookParts(sheet("<row>" + cells + "</row>"));
    parts["xl/sharedStrings.xml"] = sharedStrings;
    // The indexes used in percents_data are 1 and 2 for the built-in percent formats 9 and 10, 3
    // for a real percent sign behind a colour, 4 to 6 for one that is quoted, escaped or in
    // brackets and so only literal, and 7 for a date format.
    parts["xl/styles.xml"] =
        R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="[Red]0.0%"/><numFmt numFmtId="165" formatCode="0&quot;%&quot;"/>)"
        R"(<numFmt numFmtId="166" formatCode="0\%"/><numFmt numFmtId="167" formatCode="[$%-409]0"/><numFmt numFmtId="168" formatCode="dd%"/></numFmts>)"
        R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="9"/><xf numFmtId="10"/><xf numFmtId="164"/><xf numFmtId="165"/>)"
        R"(<xf numFmtId="166"/><xf numFmtId="167"/><xf numFmtId="168"/></cellXfs></styleSheet>)";
    QCOMPARE(flatten(readWorkbook(zipOf(parts))), QStringList{text});
  }

  // Phonetic readings (rPh) are left out; the text runs are kept.
  void phonetic_data() {
    QTest::addColumn<QByteArray>("strings");
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QString>("text");
    const QByteArray first = R"(<c t="s"><v>0</v></c>)";
    QTest::newRow("plain text and a reading") << QByteArray(R"(<si><t>日本</t><rPh sb="0" eb="2"><t>ニ</t></rPh><phoneticPr fontId="1"/></si>)")
                                              << first << "日本";
    QTest::newRow("runs around a reading")
        << QByteArray(R"(<si><r><t>東</t></r><rPh sb="0" eb="1"><t>トウ</t></rPh><r><t>京</t></r><rPh sb="1" eb="2"><t>キョウ</t></rPh></si>)")
        << first << "東京";
    QTest::newRow("prefixed reading") << QByteArray(R"(<x:si xmlns:x="urn:x"><x:t>日本</x:t><x:rPh><x:t>ニホン</x:t></x:rPh></x:si>)")
                                      << first << "日本";
    // The reading ends with its element: text in the next string must be collected again, and the
    // string must keep its index.
    QTest::newRow("the string after one with a reading") << QByteArray(R"(<si><t>a</t><rPh><t>b</t></rPh></si><si><t>c</t></si>)")
                                                         << QByteArray(R"(<c t="s"><v>1</v></c>)") << "c";
    QTest::newRow("inline string with a reading")
        << QByteArray() << QByteArray(R"(<c t="inlineStr"><is><t>日本</t><rPh sb="0" eb="2"><t>ニホン</t></rPh></is></c>)") << "日本";
  }
  void phonetic() {
    QFETCH(QByteArray, strings);
    QFETCH(QByteArray, cell);
    QFETCH(QString, text);
    auto parts = workbookParts(sheet("<row>" + cell + "</row>"));
    parts["xl/sharedStrings.xml"] = "<sst>" + strings + "</sst>";
    QCOMPARE(flatten(readWorkbook(zipOf(parts))), QStringList{text});
  }

  // Small files that once took gigabytes or crashed: each is refused in one sentence or read.
  void hostileShapes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal"); // empty: read
    const auto rows = [](int count, const QByteArray &row) {
      QByteArray out;
      out.reserve(count * row.size());
      for (int i = 0; i < count; ++i) out += row;
      return out;
    };
    // The shared strings part is added only when strings is not empty.
    const auto workbook = [](const QByteArray &sheetRows, const QByteArray &strings = {}) {
      auto parts = workbookParts(sheet(sheetRows));
      if (!strings.isEmpty()) parts["xl/sharedStrings.xml"] = strings;
      return zipOf(parts);
    };
    const QByteArray farRight = R"(<row><c t="inlineStr"><is><t>a</t></is></c><c r="XFD1" t="inlineStr"><is><t>z</t></is></c></row>)";
    const QByteArray farRightEmpty = R"(<row><c t="inlineStr"><is><t>a</t></is></c><c r="XFD1" s="1"/></row>)";
    const QString tooWide = "The file has more than 1,000 columns.";
    QTest::newRow("2,000 rows with text in column XFD") << workbook(rows(2000, farRight)) << tooWide;
    QTest::newRow("200,000 rows with text in column XFD") << workbook(rows(200000, farRight)) << tooWide;
    // The far cell is empty, so the row stays short. If rows were filled out to XFD, this file
    // would come to 200,000 * 16,384 cells, over three billion.
    QTest::newRow("200,000 rows with an empty cell in column XFD") << workbook(rows(200000, farRightEmpty)) << QString();
    // 10,000,000 characters are more than 8 MiB, which is 8,388,608 bytes. The limit applies when
    // a cell uses the string: the same string in a table where no cell points to it is read
    // without complaint.
    const QByteArray hugeString = "<sst><si><t>" + QByteArray(10 * 1000 * 1000, 'x') + "</t></si></sst>";
    const QString cellTooLong = "A cell of the file holds more than 8 MiB of text, more than a table can hold.";
    QTest::newRow("a 10 MB shared string in 100 cells") << workbook(rows(100, R"(<row><c t="s"><v>0</v></c></row>)"), hugeString)
                                                        << cellTooLong;
    QTest::newRow("a 10 MB shared string in 2,000 cells") << workbook(rows(2000, R"(<row><c t="s"><v>0</v></c></row>)"), hugeString)
                                                          << cellTooLong;
    QTest::newRow("a 10 MB shared string never used")
        << workbook(R"(<row><c><v>1</v></c></row>)", "<sst><si><t>a</t></si>" + hugeString.mid(5)) << QString();
    QTest::newRow("a 9 MB inline string") << workbook("<row>" + inlineCell(QByteArray(9 * 1000 * 1000, 'x')) + "</row>") << cellTooLong;
    // Each text is below the limit for one cell. Four cells make exactly 16,000,000 characters and
    // the fifth goes over, so a shared text counts again for each cell that uses it, even if it is
    // stored once.
    QTest::newRow("a 4 MB shared string in 100 cells")
        << workbook(rows(100, R"(<row><c t="s"><v>0</v></c></row>)"), "<sst><si><t>" + QByteArray(4 * 1000 * 1000, 'x') + "</t></si></sst>")
        << "The file has more than 16,000,000 characters of text.";
    // The file writes only about 200,000 cells, but the header makes the sheet 1,000 columns wide.
    // The limit therefore goes by the rows filled out to that width: 200,000 * 1,000 is 200
    // million, and 4,000 such rows would already reach 4,000,000.
    QTest::newRow("a 1,000-column header over 200,000 short rows")
        << workbook(R"(<row><c><v>h</v></c><c r="ALL1"><v>h</v></c></row>)" + rows(199999, R"(<row><c><v>1</v></c></row>)"))
        << "The file has more than 4,000,000 cells.";
    const QString invalidSheet = "The XLSX file contains an invalid first worksheet.";
    // Rows or cells nested two deep are read, as cells() shows; five deep are refused.
    QTest::newRow("rows five deep") << workbook(QByteArray("<row>").repeated(5) + "<c><v>1</v></c>" + QByteArray("</row>").repeated(5))
                                    << invalidSheet;
    QTest::newRow("cells five deep")
        << workbook("<row>" + QByteArray("<c>").repeated(5) + "<v>1</v>" + QByteArray("</c>").repeated(5) + "</row>") << invalidSheet;
    QTest::newRow("200,000 rows inside one") << workbook("<row>" + rows(200001, R"(<row><c r="A1"><v>1</v></c></row>)") + "</row>")
                                             << "The file has more than 200000 rows.";
    // Comments, attributes and instructions of 2 MiB are refused and ones of 512 KiB are read.
    // Plain text between elements does not fall under this limit, as the rows with long layout
    // show.
    QTest::newRow("a 2 MiB comment") << workbook("<!--" + QByteArray(2 * MiB, ' ') + "-->") << invalidSheet;
    QTest::newRow("a 2 MiB attribute") << workbook(R"(<row x=")" + QByteArray(2 * MiB, 'x') + R"("><c><v>1</v></c></row>)")
                                       << invalidSheet;
    QTest::newRow("a 2 MiB layout after the worksheet") << zipOf(workbookParts(sheet("") + QByteArray(2 * MiB, ' '))) << QString();
    QTest::newRow("a 512 KiB attribute, comment and instruction")
        << workbook(R"(<row x=")" + QByteArray(512 * 1024, 'x') + R"("><c><v>1</v></c></row><!--)" + QByteArray(512 * 1024, ' ') +
                    "--><?pi " + QByteArray(512 * 1024, ' ') + "?>")
        << QString();
    // Element and attribute names are limited in how many different ones a part may bring. The
    // same name repeated a million times is fine, as the row of empty shared strings shows.
    QTest::newRow("two million distinct element names") << workbook(madeUpNames(2000000, "<e%1/>")) << invalidSheet;
    QTest::newRow("two million distinct attribute names") << workbook(madeUpNames(2000000, R"(<e a%1=""/>)")) << invalidSheet;
    QTest::newRow("a 20 MiB text between rows") << workbook(rows(2, "<row><c><v>1</v></c></row>" + QByteArray(10 * MiB, ' '))) << QString();
    QTest::newRow("elements two million deep")
        << workbook(QByteArray("<b>").repeated(2000000) + QByteArray("</b>").repeated(2000000)) << invalidSheet;
    // The index counts from 0, so 999999 is the one string with text, after 999,999 empty ones.
    // Empty strings must keep their place in the count.
    QTest::newRow("a million empty shared strings") << workbook(R"(<row><c t="s"><v>999999</v></c></row>)",
                                                                "<sst>" + QByteArray("<si/>").repeated(999999) + "<si><t>last</t></si></sst>")
                                                    << QString();
  }
  void hostileShapes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);
    // For the rows expected to be read, only the absence of a refusal is checked, not the rows
    // that came out.
    QCOMPARE(errorOf(bytes), refusal);
  }

  // xlsxwriter's shape for 200,000 rows of 8 columns: a 58 MiB worksheet, past the 32 MiB any
  // other part may have.
  void twoHundredThousandRows() {
    const QByteArray rows = xlsxwriterRows(200000);
    // Guards the test itself: were the generated rows to shrink below 32 MiB, the larger limit of
    // the worksheet would no longer be tested.
    QVERIFY(rows.size() > 40 * MiB);
    auto parts = workbookParts(sheet(rows));
    parts["xl/sharedStrings.xml"] = sharedStrings;
    parts["xl/styles.xml"] = stylesWithDates;
    Archive archive = archiveOf(parts);
    // Level 1 is zlib's fastest, which keeps the compression of so much XML short.
    for (Entry &e : archive.entries) e.payload = deflateRaw(e.content, 1);
    const SheetRows read = readWorkbook(write(archive).bytes);
    QCOMPARE(read.size(), std::size_t(200000));
    // The fourth column is the row number, so 200000 shows that the last row read is the last one
    // written.
    QCOMPARE(read.back().join(u'|'), QStringLiteral("zero|o ne|2023-03-15|200000|12.5|TRUE|Ñandú 中|zero"));
  }

  // Both parts start with the UTF-8 byte order mark, which must be skipped and not taken as text
  // before the first element.
  void byteOrderMarks() {
    auto parts = workbookParts("\xEF\xBB\xBF" + sheet("<row>" + inlineCell("a") + "</row>"));
    parts["xl/workbook.xml"].prepend("\xEF\xBB\xBF");
    QCOMPARE(flatten(readWorkbook(zipOf(parts))), QStringList{"a"});
  }

  void dates_data() {
    QTest::addColumn<QByteArray>("cells");
    QTest::addColumn<QString>("row");
    QTest::newRow("built-in date format") << QByteArray(R"(<c s="1"><v>45000</v></c>)") << "2023-03-15";
    QTest::newRow("custom format with escapes") << QByteArray(R"(<c s="2"><v>45000</v></c>)") << "2023-03-15";
    QTest::newRow("d only inside a literal") << QByteArray(R"(<c s="3"><v>45000</v></c>)") << "45000";
    QTest::newRow("colour in brackets") << QByteArray(R"(<c s="4"><v>45000</v></c>)") << "45000";
    QTest::newRow("elapsed hours") << QByteArray(R"(<c s="5"><v>45000</v></c>)") << "2023-03-15";
    QTest::newRow("d only escaped") << QByteArray(R"(<c s="6"><v>45000</v></c>)") << "45000";
    QTest::newRow("number format") << QByteArray(R"(<c s="7"><v>45000</v></c>)") << "45000";
    QTest::newRow("no style") << QByteArray(R"(<c><v>45000</v></c>)") << "45000";
    // stylesWithDates has eight cell formats, so valid indexes run from 0 to 7. An index that
    // misses, like one that is no number, leaves the value as written.
    QTest::newRow("style out of range") << QByteArray(R"(<c s="99"><v>45000</v></c>)") << "45000";
    QTest::newRow("unreadable style") << QByteArray(R"(<c s="one"><v>45000</v></c>)") << "45000";
    QTest::newRow("date cell holding text") << QByteArray(R"(<c s="1" t="str"><v>next week</v></c>)") << "next week";
    QTest::newRow("date cell holding an inline string") << QByteArray(R"(<c s="1" t="inlineStr"><is><t>45000</t></is></c>)") << "45000";
    QTest::newRow("date cell holding a shared string") << QByteArray(R"(<c s="1" t="s"><v>0</v></c>)") << "zero";
    QTest::newRow("empty date cell") << QByteArray(R"(<c s="1"/><c><v>x</v></c>)") << "|x";
    // Days count from 1899-12-30. That puts day 60 on 1900-02-28 and day 61 on 1900-03-01, without
    // a 29 February, which 1900 did not have.
    QTest::newRow("day 0") << QByteArray(R"(<c s="1"><v>0</v></c>)") << "1899-12-30";
    QTest::newRow("day 60") << QByteArray(R"(<c s="1"><v>60</v></c>)") << "1900-02-28";
    QTest::newRow("day 61") << QByteArray(R"(<c s="1"><v>61</v></c>)") << "1900-03-01";
    QTest::newRow("time of day dropped") << QByteArray(R"(<c s="1"><v>45000.75</v></c>)") << "2023-03-15";
    // The missing 0.0000000001 of a day is under a hundredth of a millisecond, so rounding reaches
    // midnight and the date becomes the next day. Half a day, or 0.75 as in the row above, is
    // simply cut off.
    QTest::newRow("rounded to the millisecond") << QByteArray(R"(<c s="1"><v>45000.9999999999</v></c>)") << "2023-03-16";
    // Half a day before the base is noon of the day before, so a negative value must round down
    // and not towards zero.
    QTest::newRow("before the base") << QByteArray(R"(<c s="1"><v>-0.5</v></c>)") << "1899-12-29";
    QTest::newRow("exponent") << QByteArray(R"(<c s="1"><v>1E3</v></c>)") << "1902-09-26";
    QTest::newRow("last day") << QByteArray(R"(<c s="1"><v>2958465</v></c>)") << "9999-12-31";
    // 2958466 itself is accepted, although its year has five digits. Anything above it is no
    // longer a date and stays as the number written.
    QTest::newRow("largest accepted") << QByteArray(R"(<c s="1"><v>2958466</v></c>)") << "10000-01-01";
    QTest::newRow("too large") << QByteArray(R"(<c s="1"><v>2958466.5</v></c>)") << "2958466.5";
    QTest::newRow("not a number") << QByteArray(R"(<c s="1"><v>45000 days</v></c>)") << "45000 days";
    QTest::newRow("not finite") << QByteArray(R"(<c s="1"><v>inf</v></c>)") << "inf";
  }
  void dates() {
    QFETCH(QByteArray, cells);
    QFETCH(QString, row);
    auto parts = workbookParts(sheet("<row>" + cells + "</row>"));
    parts["xl/styles.xml"] = stylesWithDates;
    parts["xl/sharedStrings.xml"] = sharedStrings;
    QCOMPARE(flatten(readWorkbook(zipOf(parts))), QStringList{row});
  }

  void dateSystem_data() {
    QTest::addColumn<QByteArray>("properties");
    QTest::addColumn<QString>("date");
    QTest::newRow("none") << QByteArray() << "2023-03-15";
    // The 1904 system starts 1,462 days later, so the same 45000 moves from 2023-03-15 to
    // 2027-03-16.
    QTest::newRow("1904 by true") << QByteArray(R"(<workbookPr date1904="true"/>)") << "2027-03-16";
    QTest::newRow("1904 by 1") << QByteArray(R"(<workbookPr date1904="1"/>)") << "2027-03-16";
    QTest::newRow("1904 by TRUE") << QByteArray(R"(<workbookPr date1904="TRUE"/>)") << "2027-03-16";
    QTest::newRow("false") << QByteArray(R"(<workbookPr date1904="false"/>)") << "2023-03-15";
    QTest::newRow("only the first counts") << QByteArray(R"(<workbookPr/><workbookPr date1904="1"/>)") << "2023-03-15";
  }
  void dateSystem() {
    QFETCH(QByteArray, properties);
    QFETCH(QString, date);
    auto parts = workbookParts(sheet(R"(<row><c s="1"><v>45000</v></c></row>)"));
    parts["xl/styles.xml"] = stylesWithDates;
    parts["xl/workbook.xml"] = workbookXml(properties + R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)");
    QCOMPARE(flatten(readWorkbook(zipOf(parts))), QStringList{date});
  }

  // The first sheet element decides, through its relationship id and the relationship with that
  // id. Where this leads nowhere, because the part, the id or the target is missing or empty,
  // sheet1.xml is read. Each sheet holds its own name as text, so the result shows which one was
  // chosen.
  void worksheetChoice_data() {
    QTest::addColumn<QByteArray>("sheets");
    QTest::addColumn<QByteArray>("relationships"); // empty: no relationships part
    QTest::addColumn<QString>("read");
    const QByteArray rel = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    const QByteArray to3 = rel + R"(<Relationship Id="rId1" Target="worksheets/sheet1.xml"/><Relationship Id="rId3" Target="worksheets/sheet3.xml"/></Relationships>)";
    QTest::newRow("sheet3 through the relationships")
        << QByteArray(R"(<sheet name="B" sheetId="3" r:id="rId3"/><sheet name="A" sheetId="1" r:id="rId1"/>)") << to3 << "three";
    QTest::newRow("no relationships part") << QByteArray(R"(<sheet name="B" sheetId="3" r:id="rId3"/>)") << QByteArray() << "one";
    QTest::newRow("no matching relationship") << QByteArray(R"(<sheet name="B" r:id="rId9"/>)") << to3 << "one";
    QTest::newRow("no relationship id") << QByteArray(R"(<sheet name="B"/>)") << to3 << "one";
    QTest::newRow("empty relationship id") << QByteArray(R"(<sheet name="B" r:id=""/>)") << to3 << "one";
    QTest::newRow("plain id attribute") << QByteArray(R"(<sheet name="B" id="rId3"/>)") << to3 << "three";
    QTest::newRow("other prefix") << QByteArray(R"(<sheet name="B" rel:id="rId3"/>)") << to3 << "three";
    // Any attribute named id, with or without a prefix, can carry the relationship id, and the
    // first in written order is used.
    QTest::newRow("first id-like attribute wins") << QByteArray(R"(<sheet x:id="rId3" r:id="rId1"/>)") << to3 << "three";
    // A target with a leading slash starts at the top of the archive, while the others are
    // relative to xl/. So "../xl/./worksheets//sheet2.xml" in the next row goes up from xl and
    // back into it.
    QTest::newRow("absolute target")
        << QByteArray(R"(<sheet r:id="rId2"/>)") << rel + R"(<Relationship Id="rId2" Target="/xl/worksheets/sheet2.xml"/></Relationships>)" << "two";
    QTest::newRow("target with dot segments")
        << QByteArray(R"(<sheet r:id="rId2"/>)") << rel + R"(<Relationship Id="rId2" Target="../xl/./worksheets//sheet2.xml"/></Relationships>)" << "two";
    QTest::newRow("empty target")
        << QByteArray(R"(<sheet r:id="rId2"/>)") << rel + R"(<Relationship Id="rId2" Target=""/></Relationships>)" << "one";
    QTest::newRow("first matching relationship")
        << QByteArray(R"(<sheet r:id="rId2"/>)")
        << rel + R"(<Relationship Id="rId2" Target="worksheets/sheet2.xml"/><Relationship Id="rId2" Target="worksheets/sheet3.xml"/></Relationships>)" << "two";
    QTest::newRow("prefixed relationship")
        << QByteArray(R"(<sheet r:id="rId2"/>)")
        << QByteArray(R"(<p:Relationships xmlns:p="urn:p"><p:Relationship Id="rId2" Target="worksheets/sheet2.xml"/></p:Relationships>)") << "two";
    QTest::newRow("Id compared exactly") << QByteArray(R"(<sheet r:id="RID3"/>)") << to3 << "one";
  }
  void worksheetChoice() {
    QFETCH(QByteArray, sheets);
    QFETCH(QByteArray, relationships);
    QFETCH(QString, read);
    QMap<QByteArray, QByteArray> parts;
    parts["xl/workbook.xml"] = workbookXml("<sheets>" + sheets + "</sheets>");
    // An empty column means that the part is left out of the archive, not that it is there without
    // content.
    if (!relationships.isEmpty()) parts["xl/_rels/workbook.xml.rels"] = relationships;
    parts["xl/worksheets/sheet1.xml"] = sheet("<row>" + inlineCell("one") + "</row>");
    parts["xl/worksheets/sheet2.xml"] = sheet("<row>" + inlineCell("two") + "</row>");
    parts["xl/worksheets/sheet3.xml"] = sheet("<row>" + inlineCell("three") + "</row>");
    QCOMPARE(flatten(readWorkbook(zipOf(parts))), QStringList{read});
  }

  // Workbooks saved by real programs (tests/fixtures/make_fixtures.sh).
  void savedByPrograms_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("rows");
    const QString header = "Customer|Phone|Visit|Amount|Paid|Notes";
    // The three files must read exactly the same, including the one that stores its dates in the
    // 1904 system. The last row ends with its last filled cell, without bars for the empty columns
    // after it.
    const QStringList rows{header, QStringLiteral("Ñandú Garage|0300 1234567|2023-03-15|1250.5|TRUE|Öl 5W-30, ≥ 2 L"),
                           QStringLiteral("ورکشاپ حیدر|042-111|2024-02-29|42|FALSE|中文备注"), QStringLiteral("Zoë|||0.1")};
    QTest::newRow("openpyxl") << "openpyxl.xlsx" << rows;
    QTest::newRow("openpyxl, 1904 dates") << "openpyxl-1904.xlsx" << rows;
    QTest::newRow("LibreOffice Calc") << "libreoffice.xlsx" << rows;
  }
  void savedByPrograms() {
    QFETCH(QString, file);
    QFETCH(QStringList, rows);
    // The macro must be a string literal, as it is joined to the slash while compiling.
    QFile in(QStringLiteral(TORQUELL_XLSX_FIXTURES "/") + file);
    // Stops here if the fixture is missing; reading on would only give the misleading message that
    // the file is not a ZIP archive.
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(flatten(readWorkbook(in.readAll())), rows);
  }
};

// Runs with a core application only, so the tests need no display.
QTEST_GUILESS_MAIN(XlsxReaderTest)
#include "xlsx_reader_test.moc"

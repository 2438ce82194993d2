// Any bytes as the first worksheet of an otherwise valid workbook (stored, so the bytes reach the
// XML reader as they are), with shared strings and date and percent styles for its cells to refer to.

#include "xlsx_reader.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Calls std::abort, not assert, so the checks stay in a build with NDEBUG; the process dies and
// the fuzzer reports the input that did it.
void check(bool ok) {
  if (!ok) std::abort();
}

// ZIP numbers are little-endian: 0x0403 goes out as 03 04. Bits above the low 16 are dropped.
void put16(QByteArray &out, uint32_t v) {
  out.append(char(v & 0xff));
  out.append(char(v >> 8 & 0xff));
}
void put32(QByteArray &out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// A stored ZIP archive; CRCs are left at zero because the reader does not check them.
QByteArray storedZip(const std::vector<std::pair<QByteArray, QByteArray>> &parts) {
  // The central directory is gathered alongside the entries and appended after them, as the format
  // wants it.
  QByteArray out, directory;
  for (const auto &[name, data] : parts) {
    // Taken before the entry's header is written, because the directory must point at that header.
    const uint32_t offset = uint32_t(out.size());
    put32(out, 0x04034b50);
    // Version, flags, method, time and date; method 0 means stored.
    for (int i = 0; i < 5; ++i) put16(out, 0);
    put32(out, 0);
    // Compressed and plain size, equal because nothing is compressed.
    put32(out, uint32_t(data.size()));
    put32(out, uint32_t(data.size()));
    put16(out, uint32_t(name.size()));
    put16(out, 0);
    out += name + data;
    put32(directory, 0x02014b50);
    for (int i = 0; i < 6; ++i) put16(directory, 0);
    put32(directory, 0);
    put32(directory, uint32_t(data.size()));
    put32(directory, uint32_t(data.size()));
    put16(directory, uint32_t(name.size()));
    for (int i = 0; i < 4; ++i) put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    directory += name;
  }
  // Must be read before the directory is appended, or it would point at the directory's end.
  const uint32_t directoryOffset = uint32_t(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, uint32_t(parts.size()));
  put16(out, uint32_t(parts.size()));
  put32(out, uint32_t(directory.size()));
  put32(out, directoryOffset);
  put16(out, 0);
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const QByteArray workbook =
      R"(<workbook xmlns:r="r"><workbookPr date1904="0"/><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>)";
  static const QByteArray rels = R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)";
  // Three entries, so cell indexes 0 to 2 resolve and higher ones do not; the second is split into
  // runs and the third carries a phonetic reading.
  static const QByteArray strings =
      R"(<sst><si><t>zero</t></si><si><r><t>o</t></r><r><t>ne</t></r></si><si><t>日本</t><rPh><t>ニ</t></rPh></si></sst>)";
  // A cell's style index picks from cellXfs: 0 general, 1 a built-in date, 2 the custom date 164,
  // 3 a percentage.
  static const QByteArray styles =
      R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="yyyy\-mm"/></numFmts>)"
      R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="10"/></cellXfs></styleSheet>)";
  const QByteArray sheet(reinterpret_cast<const char *>(data), qsizetype(size));
  const QByteArray archive = storedZip({{"xl/workbook.xml", workbook},
                                        {"xl/_rels/workbook.xml.rels", rels},
                                        {"xl/sharedStrings.xml", strings},
                                        {"xl/styles.xml", styles},
                                        {"xl/worksheets/sheet1.xml", sheet}});
  // Only ImportError counts as a refusal; another exception type would escape and end the run.
  try {
    const SheetRows rows = readWorkbook(archive);
    for (const QStringList &row : rows) check(!row.isEmpty() && row.size() <= maxImportColumns);
  } catch (const ImportError &e) {
    check(!e.message().isEmpty());
  }
  return 0;
}

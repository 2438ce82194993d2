/*
 * Turns a list of named parts into the bytes of a ZIP file, in the order the format needs: prefix,
 * local headers with their data, central directory, end record. A caller fills an Archive by hand
 * or with archiveOf, changes what the test needs and passes it to write; zipOf does both steps
 * when nothing needs changing. The size, offset and count overrides replace only the number
 * written in a header, while the layout stays the real one. Written reports the real positions, so
 * a test can find a header in the bytes.
 */
#pragma once
// A small ZIP writer for tests: every header field can be set to a lie, so hostile archives are
// built here instead of kept as opaque files.

#include <QByteArray>
#include <QList>
#include <QMap>

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace zipwriter {

// Raw DEFLATE, as ZIP stores it.
inline QByteArray deflateRaw(const QByteArray &data, int level = 9) {
  z_stream stream{};
  // Window bits of -15 ask zlib for bare DEFLATE data without its own header and checksum.
  // deflateBound comes after the init because it depends on these settings, and it leaves room for
  // a single Z_FINISH call to end the stream. Empty input still gives two bytes, 03 00.
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = uInt(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(qsizetype(stream.total_out));
  deflateEnd(&stream);
  return out;
}

struct Entry {
  QByteArray name;
  QByteArray content;              // the part's bytes before compression
  std::uint16_t method = 8;        // 0 stored, 8 deflated, anything else written as stored bytes
  // Copied to both headers as given; no bit changes how the data is written.
  std::uint16_t flags = 0;
  std::optional<QByteArray> payload;               // the data as written, instead of compressing content
  // An unset claim falls back to the real value. The local header takes its sizes from the payload
  // and content regardless, so setting one of these can make the two headers disagree.
  std::optional<std::uint32_t> compressedSize;     // the central directory's claim
  std::optional<std::uint32_t> uncompressedSize;   // the central directory's claim
  std::optional<std::uint32_t> localHeaderOffset;  // the central directory's claim
  bool writeLocal = true; // false: only a central header, sharing the previous entry's local header and data
  QByteArray extra;                                // central extra field
  QByteArray comment;                              // central comment
};

struct Archive {
  QList<Entry> entries;
  std::optional<std::uint16_t> entryCount;
  std::optional<std::uint32_t> directoryOffset;
  QByteArray archiveComment;
  QByteArray prefix; // bytes before the first local header
};

struct Written {
  QByteArray bytes;
  // One per entry, in entry order. For an entry without a local header this is where the next
  // bytes go, not the header it shares.
  QList<qsizetype> localOffsets;
  qsizetype directoryOffset = 0;
  qsizetype endRecordOffset = 0;
};

// Low byte first. Bits above 16 are dropped: 0x12345 is written as 45 23.
inline void put16(QByteArray &out, std::uint32_t v) {
  out.append(char(v & 0xff));
  out.append(char(v >> 8 & 0xff));
}
// Low half first, so 0x04034b50 comes out as 50 4b 03 04.
inline void put32(QByteArray &out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

inline Written write(const Archive &archive) {
  Written w;
  QByteArray &out = w.bytes;
  out = archive.prefix;
  QList<QByteArray> payloads;
  for (const Entry &e : archive.entries) {
    // An explicit payload wins over the method, so method 8 can carry bytes that are not DEFLATE.
    const QByteArray payload = e.payload ? *e.payload : e.method == 8 ? deflateRaw(e.content) : e.content;
    // Kept even for an entry without local data, since the directory loop looks payloads up by
    // entry index.
    payloads.append(payload);
    w.localOffsets.append(out.size());
    if (!e.writeLocal) continue;
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    put32(out, 0);
    // Taken over content, so replacing the payload leaves the checksum as it was.
    put32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(e.content.constData()), uInt(e.content.size()))));
    put32(out, std::uint32_t(payload.size()));
    put32(out, std::uint32_t(e.content.size()));
    put16(out, std::uint32_t(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += payload;
  }
  w.directoryOffset = out.size();
  for (qsizetype i = 0; i < archive.entries.size(); ++i) {
    const Entry &e = archive.entries[i];
    qsizetype local = 0;
    // Walks back to the nearest entry that wrote a local header. If only the first of three
    // entries did, all three point at it; if none did, the offset stays 0.
    for (qsizetype k = i; k >= 0; --k) {
      if (!archive.entries[k].writeLocal) continue;
      local = w.localOffsets[k];
      break;
    }
    put32(out, 0x02014b50);
    put16(out, 20);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    put32(out, 0);
    put32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(e.content.constData()), uInt(e.content.size()))));
    put32(out, e.compressedSize.value_or(std::uint32_t(payloads[i].size())));
    put32(out, e.uncompressedSize.value_or(std::uint32_t(e.content.size())));
    put16(out, std::uint32_t(e.name.size()));
    put16(out, std::uint32_t(e.extra.size()));
    put16(out, std::uint32_t(e.comment.size()));
    put16(out, 0);
    put16(out, 0);
    put32(out, 0);
    put32(out, e.localHeaderOffset.value_or(std::uint32_t(local)));
    out += e.name;
    out += e.extra;
    out += e.comment;
  }
  // Measured before the end record is appended. With no prefix, a stored entry "a" holding "abc"
  // takes 30 + 1 + 3 = 34 bytes, its directory header 46 + 1 = 47, so the end record starts at 81.
  const qsizetype directorySize = out.size() - w.directoryOffset;
  w.endRecordOffset = out.size();
  const std::uint32_t count = archive.entryCount.value_or(std::uint16_t(archive.entries.size()));
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, count);
  put16(out, count);
  put32(out, std::uint32_t(directorySize));
  put32(out, archive.directoryOffset.value_or(std::uint32_t(w.directoryOffset)));
  put16(out, std::uint32_t(archive.archiveComment.size()));
  out += archive.archiveComment;
  return w;
}

// The parts of a small valid workbook whose first sheet is xl/worksheets/sheet1.xml.
inline QMap<QByteArray, QByteArray> workbookParts(const QByteArray &sheetXml) {
  // The id rId1 links the sheet in the workbook to its target in the relationships part; change
  // both together.
  return {
      {"[Content_Types].xml", R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
      {"xl/workbook.xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
       R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", sheetXml},
  };
}

// A worksheet part around these rows.
inline QByteArray sheet(const QByteArray &rows) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
         rows + "</sheetData></worksheet>";
}

// QMap iterates in key order, so the entries are sorted by name, whatever order the parts were
// inserted in: for workbookParts the sheet is the last entry, index 3.
inline Archive archiveOf(const QMap<QByteArray, QByteArray> &parts, std::uint16_t method = 8) {
  Archive archive;
  for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
    Entry entry;
    entry.name = it.key();
    entry.content = it.value();
    entry.method = method;
    archive.entries.append(entry);
  }
  return archive;
}

inline QByteArray zipOf(const QMap<QByteArray, QByteArray> &parts, std::uint16_t method = 8) {
  return write(archiveOf(parts, method)).bytes;
}

} // namespace zipwriter

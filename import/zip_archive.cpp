/*
 * Finds the ZIP end record by scanning back from the end of the file, walks the central directory
 * into a hash keyed by normalised path, then extracts single parts on request. The constructor
 * does all the directory work, so a constructed archive has passed the declared-size limits.
 * Extraction goes back to the part's local header to find its data and passes it to the caller's
 * sink, raw or through the inflater. One running total of extracted bytes spans all calls on the
 * same archive.
 */
#include "zip_archive.h"

#include "import_sheet.h"
#include "inflate.h"

#include <QList>

namespace {

constexpr std::uint32_t endRecordSignature = 0x06054b50;
constexpr std::uint32_t directorySignature = 0x02014b50;
constexpr std::uint32_t localSignature = 0x04034b50;

[[noreturn]] void fail(const QString &sentence) { throw ImportError(sentence); }

// Little-endian reads that say whether the field lies inside the file.
class Reader {
public:
  explicit Reader(const QByteArray &bytes)
      : m_data(reinterpret_cast<const unsigned char *>(bytes.constData())), m_size(bytes.size()) {}
  std::int64_t size() const { return m_size; }
  // Comparing with m_size - width avoids the sum at + width, and testing width first keeps that
  // difference from going negative.
  bool has(std::int64_t at, std::int64_t width) const { return at >= 0 && width <= m_size && at <= m_size - width; }
  // Unchecked, as is u32: the caller must have established with has() that the bytes exist.
  std::uint16_t u16(std::int64_t at) const { return std::uint16_t(m_data[at] | m_data[at + 1] << 8); }
  std::uint32_t u32(std::int64_t at) const {
    // Each byte is widened to unsigned first, because a byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    return std::uint32_t(m_data[at]) | std::uint32_t(m_data[at + 1]) << 8 | std::uint32_t(m_data[at + 2]) << 16 |
           std::uint32_t(m_data[at + 3]) << 24;
  }
  std::uint16_t u16OrTruncated(std::int64_t at) const {
    if (!has(at, 2)) fail(UI_TEXT("The XLSX archive is truncated."));
    return u16(at);
  }
  std::uint32_t u32OrTruncated(std::int64_t at) const {
    if (!has(at, 4)) fail(UI_TEXT("The XLSX archive is truncated."));
    return u32(at);
  }

private:
  const unsigned char *m_data;
  std::int64_t m_size;
};

} // namespace

QString normaliseZipPath(QStringView path) {
  // These are views into path, so no text is copied until the kept segments are joined.
  QList<QStringView> kept;
  for (QStringView segment : path.split(u'/')) {
    if (segment.isEmpty() || segment == u".") continue;
    if (segment == u"..") {
      // A ".." with nothing before it is ignored, so "../a/../b.xml" becomes "b.xml" and no result
      // climbs above the root.
      if (!kept.isEmpty()) kept.removeLast();
      continue;
    }
    kept.append(segment);
  }
  QString joined;
  for (QStringView segment : kept) {
    if (!joined.isEmpty()) joined += u'/';
    joined += segment;
  }
  return joined;
}

ZipArchive::ZipArchive(QByteArray bytes) : m_bytes(std::move(bytes)) {
  // Reads the member, since the parameter has been moved from.
  const Reader in(m_bytes);
  const std::int64_t size = in.size();

  std::int64_t end = -1;
  const std::int64_t lowest = std::max<std::int64_t>(0, size - zip_limits::endRecordSearch);
  // The record takes at least 22 bytes, so the scan starts there; a file shorter than that gives a
  // negative start, skips the loop and is refused below.
  for (std::int64_t at = size - 22; at >= lowest; --at) {
    if (in.u32(at) == endRecordSignature) {
      end = at;
      break;
    }
  }
  if (end < 0) fail(UI_TEXT("This XLSX file is not a valid ZIP-based workbook."));

  const std::int64_t count = in.u16OrTruncated(end + 10);
  if (count > zip_limits::maxEntries) fail(UI_TEXT("This XLSX workbook contains too many archive entries."));
  std::int64_t at = in.u32OrTruncated(end + 16);

  m_entries.reserve(count);
  std::int64_t declaredTotal = 0;
  std::int64_t walked = 0;
  for (; walked < count; ++walked) {
    // Running out of bytes leaves walked below count, which is reported as truncation after the
    // loop; a wrong signature is reported as damage instead.
    if (!in.has(at, 4)) break;
    if (in.u32(at) != directorySignature) fail(UI_TEXT("The XLSX archive directory is damaged."));
    if (!in.has(at, 46)) break; // the local header offset at 42 is the last fixed field
    ZipEntry entry;
    entry.flags = in.u16(at + 8);
    entry.method = in.u16(at + 10);
    entry.compressedSize = in.u32(at + 20);
    entry.declaredSize = in.u32(at + 24);
    const std::int64_t nameLength = in.u16(at + 28);
    const std::int64_t extraLength = in.u16(at + 30);
    const std::int64_t commentLength = in.u16(at + 32);
    entry.localHeaderOffset = in.u32(at + 42);

    // Every entry gets the largest limit here; the tighter cap for a particular part is applied in
    // stream().
    if (entry.declaredSize > zip_limits::maxWorksheetSize) fail(UI_TEXT("An XLSX archive entry expands beyond the safe limit."));
    declaredTotal += entry.declaredSize;
    if (declaredTotal > zip_limits::maxTotalSize) fail(UI_TEXT("This XLSX workbook expands beyond the safe limit."));

    const std::int64_t next = at + 46 + nameLength + extraLength + commentLength;
    if (next > size) fail(UI_TEXT("The XLSX archive directory is truncated."));
    const QString name = QString::fromUtf8(m_bytes.constData() + at + 46, qsizetype(nameLength));
    // When two names normalise to the same path the later entry replaces the earlier, though both
    // have counted towards declaredTotal.
    m_entries.insert(normaliseZipPath(name), entry);
    at = next;
  }
  if (walked < count) fail(UI_TEXT("The XLSX archive is truncated."));
}

bool ZipArchive::stream(const QString &path, std::int64_t cap, const Sink &sink) {
  // The path is looked up as given, so it must already be in the form normaliseZipPath produces.
  const auto found = m_entries.constFind(path);
  if (found == m_entries.cend()) return false;
  const ZipEntry entry = *found;
  const Reader in(m_bytes);

  if (entry.flags & 1) fail(UI_TEXT("Password-protected XLSX files are not supported."));
  const std::int64_t local = entry.localHeaderOffset;
  if (!in.has(local, 4) || in.u32(local) != localSignature) fail(UI_TEXT("The XLSX archive contains a damaged file entry."));
  if (!in.has(local, 30)) fail(UI_TEXT("The XLSX archive entry is truncated."));
  // Name and extra lengths come from the local header, as they may differ from the directory's:
  // with a header at 1000, a 19-byte name and 9 extra bytes, data starts at 1058.
  const std::int64_t start = local + 30 + in.u16(local + 26) + in.u16(local + 28);
  if (!in.has(start, entry.compressedSize)) fail(UI_TEXT("The XLSX archive entry is truncated."));
  if (entry.method != 0 && entry.method != 8) fail(UI_TEXT("This XLSX file uses an unsupported ZIP compression method."));
  if (entry.declaredSize > cap) fail(UI_TEXT("An XLSX archive entry expands beyond the safe limit."));

  // Counted before the sink sees a piece, so entries sharing one bomb's data stop in bounded time.
  const auto take = [&](const char *piece, std::size_t n) {
    // The total is not reset between calls, so streaming a part twice counts it twice.
    m_extracted += std::int64_t(n);
    if (m_extracted > zip_limits::maxTotalSize) fail(UI_TEXT("This XLSX file is too large to open safely."));
    sink(piece, n);
  };
  const char *data = m_bytes.constData() + start;
  if (entry.method == 0) {
    // A stored part delivers compressedSize bytes whatever size it declares, so that figure is
    // held to the cap as well.
    if (entry.compressedSize > cap) fail(UI_TEXT("An XLSX archive entry expands beyond the safe limit."));
    constexpr std::size_t piece = 64 * 1024;
    // 150,000 bytes go out as 65,536, 65,536 and 18,928; an empty part never calls the sink but
    // still returns true.
    for (std::size_t at = 0; at < entry.compressedSize; at += piece)
      take(data + at, std::min<std::size_t>(piece, entry.compressedSize - at));
    return true;
  }
  const InflateResult::Outcome outcome = inflateRawTo(data, entry.compressedSize, std::size_t(cap), take);
  // The sink may already have received pieces by the time a refusal is raised here, so its results
  // count only once stream() returns.
  if (outcome == InflateResult::Outcome::TooLarge) fail(UI_TEXT("An XLSX archive entry expands beyond the safe limit."));
  if (outcome == InflateResult::Outcome::DamagedCodes) fail(UI_TEXT("The XLSX file contains a damaged part."));
  return true;
}

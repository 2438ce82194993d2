#pragma once
// The workbook's ZIP archive, read from its central directory by our own code: every declared size
// is checked against fixed limits before a single byte is inflated, and only the parts asked for
// are ever extracted.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

struct ZipEntry {
  std::uint32_t compressedSize = 0;
  std::uint16_t flags = 0; // bit 0: encrypted
  std::uint32_t localHeaderOffset = 0;
  std::uint16_t method = 0;
  std::uint32_t declaredSize = 0; // checked against the limits; what is inflated is counted too
};

namespace zip_limits {
inline constexpr std::int64_t endRecordSearch = 65557; // 22-byte record plus the longest comment
inline constexpr std::int64_t maxEntries = 4096;
inline constexpr std::int64_t maxEntrySize = 32 * 1024 * 1024; // every part but the worksheet
// The worksheet is read as it is inflated, so its size costs time, not memory: room for 200,000
// rows of a few dozen cells, and a bomb stopped after a couple of seconds.
inline constexpr std::int64_t maxWorksheetSize = 256 * 1024 * 1024;
inline constexpr std::int64_t maxTotalSize = 288 * 1024 * 1024; // declared, and extracted
} // namespace zip_limits

// Leading "/" removed, empty and "." segments dropped, ".." removing the segment before it.
QString normaliseZipPath(QStringView path);

class ZipArchive {
public:
  // Reads the directory; throws ImportError.
  explicit ZipArchive(QByteArray bytes);

  bool contains(const QString &path) const { return m_entries.contains(path); }
  const QHash<QString, ZipEntry> &entries() const { return m_entries; }

  // Hands the part's bytes to sink in pieces as they are inflated, refusing it past cap; false
  // when the archive has no such entry; throws ImportError (or what sink throws).
  using Sink = std::function<void(const char *data, std::size_t size)>;
  bool stream(const QString &path, std::int64_t cap, const Sink &sink);

private:
  QByteArray m_bytes;
  QHash<QString, ZipEntry> m_entries;
  std::int64_t m_extracted = 0;
};

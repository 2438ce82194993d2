#include "import_sheet.h"

#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

bool isReserved(const QString &text) {
  return text == QLatin1String("__proto__") || text == QLatin1String("prototype") ||
         text == QLatin1String("constructor");
}

// A header cell as a key: white space folded and lower-cased, then only a-z and 0-9 kept.
// The reserved words are checked twice: on the lower-cased text before anything is removed,
// because removing characters turns "__proto__" into the harmless-looking "proto", and on the
// key itself, so "Proto Type" cannot become "prototype" either. Either match gives column_N.
QString headerKey(const QString &cell, int number) {
  const QString lowered = cell.simplified().toLower();
  QString key;
  key.reserve(lowered.size());
  for (QChar c : lowered) {
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) key.append(c);
  }
  if (key.isEmpty()) return QStringLiteral("column") + QString::number(number);
  if (isReserved(lowered) || isReserved(key)) return QStringLiteral("column_") + QString::number(number);
  return key;
}

// std::hash over the text: on a header of hundreds of thousands of made keys (column1 …), as a
// 15 MB file of empty header cells gives, it measured a fifth faster than QHash.
struct TextHash {
  std::size_t operator()(const QString &s) const {
    return std::hash<std::u16string_view>{}(std::u16string_view(reinterpret_cast<const char16_t *>(s.utf16()), std::size_t(s.size())));
  }
};

QStringList headerKeys(const QStringList &header) {
  QStringList keys;
  keys.reserve(header.size());
  // Every key given so far, with how often it came as a header's own key (0: only made with a
  // number). One hash, sized up front: a file may have millions of columns.
  std::unordered_map<QString, int, TextHash> seen;
  seen.reserve(std::size_t(header.size()));
  for (qsizetype i = 0; i < header.size(); ++i) {
    QString key = headerKey(header[i], int(i) + 1);
    const auto [found, added] = seen.try_emplace(key, 1);
    if (added) {
      keys.append(std::move(key));
      continue;
    }
    // A made key can meet a later repeat ("column_2" from a reserved word, then a second
    // "column"): the next free number keeps every key unique.
    const QString base = std::move(key);
    int n = std::max(++found->second, 2);
    do key = base + QLatin1Char('_') + QString::number(n++);
    while (seen.contains(key));
    seen.emplace(key, 0);
    keys.append(std::move(key));
  }
  return keys;
}

} // namespace

ImportError tooManyColumns() { return ImportError(UI_TEXT("The file has more than 1,000 columns.")); }
ImportError tooManyCells() { return ImportError(UI_TEXT("The file has more than 4,000,000 cells.")); }
ImportError tooMuchText() { return ImportError(UI_TEXT("The file has more than 16,000,000 characters of text.")); }

SheetRows::SheetRows(std::initializer_list<QStringList> rows) {
  for (const QStringList &row : rows) push_back(row);
}

QStringList SheetRows::operator[](std::size_t row) const {
  const Row &r = m_rows[row];
  QStringList texts;
  texts.reserve(r.count);
  for (std::uint32_t i = 0; i < r.count; ++i) {
    const TextId id = m_cells[r.first + i];
    texts.append(id ? text(id).toString() : QString());
  }
  return texts;
}

void SheetRows::makeRoom(qsizetype characters) {
  // Far past what any limit lets through, but the offsets are 32 bits.
  if (m_buffer.size() + std::size_t(characters) > std::numeric_limits<std::uint32_t>::max() / 2 ||
      m_texts.size() == std::numeric_limits<std::uint32_t>::max())
    throw tooMuchText();
}

SheetRows::TextId SheetRows::added(std::size_t offset) {
  m_texts.push_back(Text{std::uint32_t(offset), std::uint32_t(m_buffer.size() - offset)});
  return TextId(m_texts.size() - 1);
}

SheetRows::TextId SheetRows::addText(QStringView text) {
  if (text.isEmpty()) return 0;
  makeRoom(text.size());
  const std::size_t offset = m_buffer.size();
  m_buffer.insert(m_buffer.end(), text.utf16(), text.utf16() + text.size());
  return added(offset);
}

void SheetRows::appendPending(QStringView piece) {
  makeRoom(piece.size());
  m_buffer.insert(m_buffer.end(), piece.utf16(), piece.utf16() + piece.size());
}

SheetRows::TextId SheetRows::addPending(std::size_t start) { return m_buffer.size() == start ? 0 : added(start); }

SheetRows::TextId SheetRows::addUtf8(QByteArrayView text) {
  if (text.isEmpty()) return 0;
  makeRoom(text.size()); // no more UTF-16 units than bytes, a replacement character for each bad one
  const std::size_t offset = m_buffer.size();
  m_buffer.resize(offset + std::size_t(text.size()));
  QChar *const start = reinterpret_cast<QChar *>(m_buffer.data() + offset);
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QChar *const end = decoder.appendToBuffer(start, text);
  m_buffer.resize(offset + std::size_t(end - start));
  return added(offset);
}

void SheetRows::addRow(const TextId *cells, std::size_t count) {
  m_rows.push_back(Row{0, 0});
  setRow(m_rows.size() - 1, cells, count);
}

void SheetRows::setRow(std::size_t row, const TextId *cells, std::size_t count) {
  if (m_cells.size() + count > std::numeric_limits<std::uint32_t>::max()) throw tooManyCells();
  m_rows[row] = Row{std::uint32_t(m_cells.size()), std::uint32_t(count)};
  m_cells.insert(m_cells.end(), cells, cells + count);
}

void SheetRows::push_back(const QStringList &row) {
  std::vector<TextId> ids;
  ids.reserve(std::size_t(row.size()));
  for (const QString &text : row) ids.push_back(addText(text));
  addRow(ids.data(), ids.size());
}

void SheetRows::removeEmptyRows() {
  std::erase_if(m_rows, [](const Row &row) { return row.count == 0; });
}

ImportSheet buildSheet(SheetRows rows) {
  if (rows.size() < 2)
    throw ImportError(UI_TEXT("The file needs a header row and at least one data row."));
  // Trimmed where they are stored, once for every cell that shares them; a blank text stays
  // blank, so what is looked for beyond the header and the header's keys come out the same.
  for (SheetRows::Text &text : rows.m_texts) {
    const QStringView whole(rows.m_buffer.data() + text.offset, qsizetype(text.size));
    const QStringView kept = whole.trimmed();
    text = {std::uint32_t(text.offset + (kept.data() - whole.data())), std::uint32_t(kept.size())};
  }
  for (const SheetRows::Row &row : rows.m_rows)
    for (std::uint32_t i = std::uint32_t(maxImportColumns); i < row.count; ++i)
      if (rows.m_texts[rows.m_cells[row.first + i]].size) throw tooManyColumns();
  QStringList header = rows[0];
  if (header.size() > maxImportColumns) header.resize(maxImportColumns);
  ImportSheet sheet;
  sheet.columnKeys = headerKeys(header);
  const std::uint32_t width = std::uint32_t(sheet.columnKeys.size());
  qint64 characters = 0;
  std::size_t kept = 0; // data rows are moved forward over the header and the blank rows
  for (std::size_t r = 1; r < rows.m_rows.size(); ++r) {
    const SheetRows::Row row = rows.m_rows[r];
    const auto size = [&](std::uint32_t i) { return rows.m_texts[rows.m_cells[row.first + i]].size; };
    const std::uint32_t within = std::min(width, row.count);
    std::uint32_t last = 0; // past the last cell with text
    for (std::uint32_t i = 0; i < within; ++i) {
      characters += size(i);
      if (size(i)) last = i + 1;
    }
    if (characters > maxImportCharacters) throw tooMuchText();
    bool blank = last == 0;
    for (std::uint32_t i = within; blank && i < row.count; ++i) blank = size(i) == 0;
    if (blank) continue;
    rows.m_rows[kept++] = SheetRows::Row{row.first, last};
  }
  rows.m_rows.resize(kept);
  sheet.rows = std::move(rows);
  return sheet;
}

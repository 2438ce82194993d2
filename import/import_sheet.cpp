#include "import_sheet.h"


#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

bool isReserved(const QString &text) {
  return text == QLatin1String("__proto__") || text == QLatin1String("prototype") ||
         text == QLatin1String("constructor");
}

bool isBlank(const QString &text) {
  for (QChar c : text)
    if (!c.isSpace()) return false;
  return true;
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

ImportSheet buildSheet(SheetRows rows) {
  if (rows.size() < 2)
    throw ImportError(UI_TEXT("The file needs a header row and at least one data row."));
  for (const QStringList &row : rows)
    for (qsizetype i = maxImportColumns; i < row.size(); ++i)
      if (!isBlank(row[i])) throw tooManyColumns();
  QStringList &header = rows.front();
  if (header.size() > maxImportColumns) header.resize(maxImportColumns);
  ImportSheet sheet;
  sheet.columnKeys = headerKeys(header);
  const qsizetype width = sheet.columnKeys.size();
  sheet.rows.reserve(rows.size() - 1);
  qint64 characters = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    QStringList &row = rows[r];
    bool blank = true;
    const qsizetype kept = std::min(width, row.size());
    for (qsizetype i = 0; i < kept; ++i) {
      QString &cell = row[i];
      cell = std::move(cell).trimmed(); // in place: each cell is owned by this row alone
      if (!cell.isEmpty()) blank = false;
      characters += cell.size();
    }
    if (characters > maxImportCharacters) throw tooMuchText();
    for (qsizetype i = kept; blank && i < row.size(); ++i)
      if (!isBlank(row[i])) blank = false;
    if (blank) continue;
    qsizetype last = kept;
    while (last > 0 && row[last - 1].isEmpty()) --last;
    row.resize(last);
    sheet.rows.push_back(std::move(row));
  }
  return sheet;
}

#include "import_sheet.h"

#include <QHash>
#include <QSet>

#include <algorithm>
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

QStringList headerKeys(const QStringList &header) {
  QStringList keys;
  keys.reserve(header.size());
  QHash<QString, int> occurrences;
  QSet<QString> taken;
  for (qsizetype i = 0; i < header.size(); ++i) {
    const QString base = headerKey(header[i], int(i) + 1);
    const int n = ++occurrences[base];
    QString key = base;
    if (n > 1 || taken.contains(key)) {
      // A generated key can meet a later repeat ("column_2" from a reserved word, then a second
      // "column"): the next free number keeps every key unique.
      int k = n > 1 ? n : 2;
      do key = base + QLatin1Char('_') + QString::number(k++);
      while (taken.contains(key));
    }
    taken.insert(key);
    keys.append(key);
  }
  return keys;
}

} // namespace

ImportSheet buildSheet(SheetRows rows) {
  if (rows.size() < 2)
    throw ImportError(QStringLiteral("The file needs a header row and at least one data row."));
  ImportSheet sheet;
  sheet.columnKeys = headerKeys(rows.front());
  const qsizetype width = sheet.columnKeys.size();
  sheet.rows.reserve(rows.size() - 1);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    QStringList &row = rows[r];
    bool blank = true;
    const qsizetype kept = std::min(width, row.size());
    for (qsizetype i = 0; i < kept; ++i) {
      QString &cell = row[i];
      cell = std::move(cell).trimmed(); // in place: each cell is owned by this row alone
      if (!cell.isEmpty()) blank = false;
    }
    for (qsizetype i = kept; blank && i < row.size(); ++i)
      if (!isBlank(row[i])) blank = false;
    if (blank) continue;
    row.resize(width);
    sheet.rows.push_back(std::move(row));
  }
  return sheet;
}

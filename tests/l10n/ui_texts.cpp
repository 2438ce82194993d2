/*
 * Gathers the program's English texts in two ways: by reading C++ sources as plain text, and by
 * walking the labels of the product definition. In the sources, each marker found by scanFile
 * leads to literalArgument, which skips a wrapper and lets readLiteral decode the adjoining
 * literals into one string. The results meet in a map from text to place, where the first entry
 * for a text stays. Since collectUiTexts merges the code texts into the product texts, a text
 * found in both keeps "product definition" as its place.
 */
#include "ui_texts.h"

#include "schema.h"
#include "workshop.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace {

// Paths below the source directory. A text in a folder that is not listed here goes uncollected,
// so the coverage test would not miss its translation.
const QStringList scannedFolders = {
    QStringLiteral("core"),    QStringLiteral("product"), QStringLiteral("platform"), QStringLiteral("documents"),
    QStringLiteral("backup"),  QStringLiteral("import"),  QStringLiteral("sync"),     QStringLiteral("l10n"),
    QStringLiteral("update"),  QStringLiteral("shell"),   QStringLiteral("host"),
};

// The calls whose first argument is a text to translate.
const char *const markers[] = {"translate(", "UI_TEXT("};
// What may stand between a marker and the literal.
const char *const wrappers[] = {"QStringLiteral(", "QString::fromUtf8(", "QLatin1String(", "u"};

// The cast matters because std::isalnum is undefined for negative values, which bytes of UTF-8
// text can be where char is signed.
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::size_t skipSpace(const std::string &s, std::size_t at) {
  while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
  return at;
}

// The scanned text is handled as UTF-8 bytes, so the code point goes through QString to be
// appended in the same encoding.
void appendCodePoint(std::string &out, char32_t c) {
  out += QString::fromUcs4(&c, 1).toStdString();
}

// One C++ string literal starting at the quote; returns the position after it, or npos.
std::size_t readLiteral(const std::string &s, std::size_t at, std::string &out) {
  if (at >= s.size() || s[at] != '"') return std::string::npos;
  // Characters are appended to what `out` already holds, which is how adjacent literals join.
  for (++at; at < s.size(); ++at) {
    const char c = s[at];
    if (c == '"') return at + 1;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++at >= s.size()) return std::string::npos;
    switch (s[at]) {
    case 'n': out += '\n'; break;
    case 't': out += '\t'; break;
    case 'u': {
      appendCodePoint(out, char32_t(std::stoul(s.substr(at + 1, 4), nullptr, 16)));
      at += 4;
      break;
    }
    default: out += s[at]; break; // \" \\ \'
    }
  }
  return std::string::npos;
}

// The text of adjacent literals ("a " "b") starting at `at`, after an optional wrapper.
std::optional<std::string> literalArgument(const std::string &s, std::size_t at) {
  at = skipSpace(s, at);
  for (const char *wrapper : wrappers) {
    const std::size_t length = std::strlen(wrapper);
    // The prefix u counts only directly before the quote. After a wrapper ending in a bracket,
    // spaces and line breaks may follow.
    if (s.compare(at, length, wrapper) == 0 && at + length < s.size() &&
        (s[at + length] == '"' || wrapper[length - 1] == '(')) {
      at = skipSpace(s, at + length);
      break;
    }
  }
  // An argument that is a variable or another call, as in translate(label), ends here without a
  // text.
  if (at >= s.size() || s[at] != '"') return std::nullopt;
  std::string text;
  while (at < s.size() && s[at] == '"') {
    at = readLiteral(s, at, text);
    if (at == std::string::npos) return std::nullopt;
    at = skipSpace(s, at);
  }
  return text;
}

void scanFile(const QString &path, const QString &shownPath, UiTexts &out) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const std::string s = file.readAll().toStdString();
  for (const char *marker : markers) {
    const std::size_t length = std::strlen(marker);
    for (std::size_t at = s.find(marker); at != std::string::npos; at = s.find(marker, at + 1)) {
      // Skips a marker that is the tail of a longer name, such as retranslate(, or that follows a
      // qualifier or member access, such as tr::translate( or x->translate(.
      if (at > 0 && (isIdentifierChar(s[at - 1]) || s[at - 1] == ':' || s[at - 1] == '.' || s[at - 1] == '>')) continue;
      const std::optional<std::string> text = literalArgument(s, at + length);
      if (!text || text->empty()) continue;
      const int line = 1 + int(std::count(s.begin(), s.begin() + std::ptrdiff_t(at), '\n'));
      // The line is that of the marker, even when the literal starts further down. A text met
      // again keeps its first place.
      out.emplace(QString::fromStdString(*text), shownPath + QLatin1Char(':') + QString::number(line));
    }
  }
}

void add(UiTexts &out, const QString &text, const char *where = "product definition") {
  if (!text.isEmpty()) out.emplace(text, QString::fromLatin1(where));
}

} // namespace

UiTexts collectCodeTexts(const QString &sourceDir) {
  UiTexts out;
  for (const QString &folder : scannedFolders) {
    QDirIterator it(sourceDir + QLatin1Char('/') + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      scanFile(path, path.mid(sourceDir.size() + 1), out);
    }
  }
  return out;
}

UiTexts collectProductTexts() {
  UiTexts out;
  const ProductDefinition &product = workshopDefinition();
  add(out, product.name);
  add(out, product.tagline);
  for (const TableDefinition &table : product.tables) {
    add(out, table.pluralLabel);
    add(out, table.singularLabel);
    for (const FieldDefinition &field : table.fields) {
      add(out, field.label);
      for (const QString &option : field.options) add(out, option);
    }
    for (const ComputedColumn &column : table.computedColumns) add(out, column.label);
    for (const RecordAction &action : table.actions) add(out, action.label);
    for (const PrintTemplate &printTemplate : table.printTemplates) add(out, printTemplate.label);
  }
  for (const DashboardTile &tile : product.dashboardTiles) {
    add(out, tile.label);
    if (tile.opens && !tile.opens->emptyText.isEmpty()) add(out, tile.opens->emptyText);
  }
  for (const DashboardAlert &alert : product.dashboardAlerts) {
    add(out, alert.title);
    add(out, alert.emptyText);
  }
  if (product.dashboardChart) {
    add(out, product.dashboardChart->title);
    add(out, product.dashboardChart->latestPeriodLabel);
    for (const QString &series : product.dashboardChart->seriesLabels) add(out, series);
  }
  // Report headings are made when a report is built; an empty store builds every heading.
  RecordData empty;
  for (const ReportDefinition &report : product.reports) {
    add(out, report.title);
    add(out, report.description);
    for (const QString &heading : report.build(empty).headings) add(out, heading);
  }
  return out;
}

UiTexts collectUiTexts(const QString &sourceDir) {
  UiTexts out = collectProductTexts();
  out.merge(collectCodeTexts(sourceDir));
  return out;
}

std::set<QString> placeholdersOf(const QString &text) {
  // Matches keep their braces and go into a set, so order and repetition do not count: "{n} of
  // {total}" and "{total}: {n}, {n}" give the same set. A name may not start with a digit, so
  // "{1}" is ordinary text.
  static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z_][A-Za-z0-9_]*\\}"));
  std::set<QString> found;
  for (auto it = placeholder.globalMatch(text); it.hasNext();) found.insert(it.next().captured());
  return found;
}

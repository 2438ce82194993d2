/*
 * Turns the bytes of an XLSX workbook into rows of text from one worksheet. readWorkbook, at the
 * end, drives it: it opens the archive, takes the sheet's path and date system from the workbook
 * part, loads the shared strings and the date styles, and then walks the sheet's cells, which
 * refer to both lists by index. Each XML part goes through parsePart, which repairs the encoding,
 * refuses declarations and parses in place. Elements are matched by local name, so namespace
 * prefixes do not matter. Input that cannot be accepted ends in an ImportError thrown by fail.
 */
#include "xlsx_reader.h"

#include "zip_archive.h"

#include <pugixml.hpp>

#include <QSet>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr int maxColumns = 16384; // A to XFD
constexpr std::size_t maxRows = 200000;

[[noreturn]] void fail(const QString &sentence, TranslateValues values = {}) { throw ImportError(sentence, std::move(values)); }

// Most parts are valid UTF-8: checking is much cheaper than decoding to UTF-16 and back.
bool isValidUtf8(const unsigned char *p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // Eight bytes at a time: a word with no high bit set is all ASCII. The copy through memcpy is
    // there because p + i need not be aligned for a 64-bit read.
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int length;
    std::uint32_t code;
    // C0 and C1 could only start overlong forms, and F5 upwards would exceed U+10FFFF, so none of
    // them is accepted as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) length = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, code = c & 0x07;
    else return false;
    if (i + length > n) return false;
    for (int k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      code = code << 6 | (p[i + k] & 0x3F);
    }
    // The right number of continuation bytes is not enough. E0 80 80 decodes to 0, an overlong
    // form, and ED A0 80 to D800, a surrogate; both are invalid UTF-8.
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

// Finds "<!" directly followed by one of the words, in any letter case and anywhere in the bytes,
// even inside a comment. "<!--" and "<![CDATA[" match neither word and pass.
bool containsDeclaration(const QByteArray &text) {
  const char *data = text.constData();
  const std::size_t size = std::size_t(text.size());
  static constexpr std::string_view words[] = {"doctype", "entity"};
  for (const char *at = data; (at = static_cast<const char *>(std::memchr(at, '<', size - std::size_t(at - data))));
       ++at) {
    const std::size_t left = size - std::size_t(at - data);
    if (left < 2 || at[1] != '!') continue;
    for (std::string_view word : words) {
      if (left < 2 + word.size()) continue;
      bool same = true;
      // Setting bit 0x20 turns an ASCII capital into its small letter: 'D' (0x44) becomes 'd'
      // (0x64).
      for (std::size_t k = 0; k < word.size() && same; ++k) same = (at[2 + k] | 0x20) == word[k];
      if (same) return true;
    }
  }
  return false;
}

// A parsed part; the document points into buffer (parsed in place), so both live together.
struct XmlPart {
  QByteArray buffer;
  pugi::xml_document document;
};

// refusal: the whole sentence for a part that is not XML, so each reads well once translated.
void parsePart(XmlPart &part, QByteArray bytes, const QString &refusal) {
  if (!isValidUtf8(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size())))
    bytes = QString::fromUtf8(bytes).toUtf8(); // invalid sequences become U+FFFD
  // Checked after the repair above, so the bytes searched are the very bytes parsed.
  if (containsDeclaration(bytes)) fail(UI_TEXT("The XLSX file contains unsupported XML declarations."));
  qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  part.buffer = std::move(bytes);
  // Only the predefined entities and character references are known to pugixml; a lone space in
  // <t> </t> is a cell's text, not layout. A text kept as its element's value saves a node per cell.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
  // The non-const data() detaches the buffer if it is shared, so parsing in place, which writes
  // into it, changes no other holder's bytes. The buffer must stay untouched for as long as the
  // document is used.
  const pugi::xml_parse_result parsed = part.document.load_buffer_inplace(
      part.buffer.data() + start, std::size_t(part.buffer.size() - start), options, pugi::encoding_utf8);
  if (!parsed) fail(refusal);
}

// Compares the whole name first and then what follows each colon, so "row" and "x:row" both match
// "row", while "arrow" does not.
bool hasLocalName(const char *name, const char *local) {
  for (;;) {
    if (std::strcmp(name, local) == 0) return true;
    name = std::strchr(name, ':');
    if (!name) return false;
    ++name;
  }
}

// Calls f for every element below root in document order; f returns false to skip its subtree.
template <typename F> void forEachElement(pugi::xml_node root, F &&f) {
  pugi::xml_node node = root.first_child();
  while (node) {
    bool descend = true;
    if (node.type() == pugi::node_element) descend = f(node);
    if (descend && node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && node != root && !node.next_sibling()) node = node.parent();
    // Climbing back to root means its subtree is finished. The test keeps the walk from going on
    // to root's own siblings.
    if (!node || node == root) break;
    node = node.next_sibling();
  }
}

// Gives the first match in document order, or a null node. After the match the walk still passes
// the remaining siblings on each level, but no longer goes down into them.
pugi::xml_node firstElement(pugi::xml_node root, const char *local) {
  pugi::xml_node found;
  forEachElement(root, [&](pugi::xml_node node) {
    if (!found && hasLocalName(node.name(), local)) found = node;
    return !found;
  });
  return found;
}

// An element's own value is the text embedded in it (parse_embed_pcdata), which came first. A
// walk rather than recursion: a hostile part may nest elements a million deep.
void appendTextContent(pugi::xml_node root, std::string &out) {
  out += root.value();
  pugi::xml_node node = root.first_child();
  while (node) {
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata || type == pugi::node_element) out += node.value();
    if (type == pugi::node_element && node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != root && !node.next_sibling()) node = node.parent();
    if (node == root) break;
    node = node.next_sibling();
  }
}

QString textContent(pugi::xml_node node) {
  // Without child nodes the embedded value is the whole text, so no intermediate string is needed.
  if (!node.first_child()) return QString::fromUtf8(node.value());
  std::string text;
  appendTextContent(node, text);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The text content of every descendant element with this local name, joined.
QString joinedText(pugi::xml_node root, const char *local) {
  std::string text;
  forEachElement(root, [&](pugi::xml_node node) {
    if (hasLocalName(node.name(), local)) appendTextContent(node, text);
    return true;
  });
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The whole text must be one decimal integer, with an optional sign and surrounding white space.
// "", "1.5" and "12a" all give nothing, which callers can tell apart from a real 0.
std::optional<long long> readInteger(const char *text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (*text < '0' || *text > '9') return std::nullopt;
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Before another digit is added the value is at most 10^17, so the result is at most 10^18 + 9
    // and cannot overflow a long long.
    if (value > 100000000000000000LL) return std::nullopt;
    value = value * 10 + (*text - '0');
  }
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  if (*text) return std::nullopt;
  return negative ? -value : value;
}

std::optional<long long> integerAttribute(pugi::xml_node node, const char *name) {
  const pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) return std::nullopt;
  return readInteger(attribute.value());
}

struct WorkbookInfo {
  // Stays in force when the sheet has no relationship id, or when the relationships part, the
  // matching relationship or its target is missing.
  QString sheetPath = QStringLiteral("xl/worksheets/sheet1.xml");
  bool date1904 = false;
};

WorkbookInfo readWorkbookInfo(ZipArchive &archive) {
  const QString workbookPath = QStringLiteral("xl/workbook.xml");
  std::optional<QByteArray> bytes = archive.read(workbookPath);
  if (!bytes) fail(UI_TEXT("The XLSX file is missing {part}."), {{QStringLiteral("part"), workbookPath}});
  WorkbookInfo info;
  QByteArray relationshipId;
  {
    // The block frees this buffer and its tree before the relationships are loaded. What is needed
    // later, relationshipId and date1904, is copied out.
    XmlPart workbook;
    parsePart(workbook, std::move(*bytes), UI_TEXT("The XLSX file contains invalid workbook metadata."));
    const pugi::xml_node sheet = firstElement(workbook.document, "sheet");
    if (!sheet) fail(UI_TEXT("No worksheet was found in this XLSX file."));
    for (pugi::xml_attribute attribute = sheet.first_attribute(); attribute; attribute = attribute.next_attribute()) {
      // The prefix bound to the relationship namespace may vary, so "r:id" is found by its local
      // name. "sheetId" does not match, because the comparison covers the whole name.
      if (hasLocalName(attribute.name(), "id")) {
        relationshipId = attribute.value();
        break;
      }
    }
    if (const pugi::xml_node properties = firstElement(workbook.document, "workbookPr")) {
      const QByteArray value = QByteArray(properties.attribute("date1904").value()).toLower();
      info.date1904 = value == "1" || value == "true";
    }
  }
  if (relationshipId.isEmpty()) return info;
  std::optional<QByteArray> relsBytes = archive.read(QStringLiteral("xl/_rels/workbook.xml.rels"));
  if (!relsBytes) return info;
  XmlPart rels;
  parsePart(rels, std::move(*relsBytes), UI_TEXT("The XLSX file contains invalid workbook relationships."));
  pugi::xml_node relationship;
  forEachElement(rels.document, [&](pugi::xml_node node) {
    if (!relationship && hasLocalName(node.name(), "Relationship") &&
        relationshipId == node.attribute("Id").value())
      relationship = node;
    return !relationship;
  });
  if (!relationship) return info;
  const QString target = QString::fromUtf8(relationship.attribute("Target").value());
  if (target.isEmpty()) return info;
  // Relative targets start from the folder xl: "worksheets/sheet2.xml" becomes
  // "xl/worksheets/sheet2.xml". A target with a leading slash starts from the archive's root. The
  // result must be normalised because the archive's entries are keyed that way.
  info.sheetPath = normaliseZipPath(target.startsWith(u'/') ? target : QStringLiteral("xl/") + target);
  return info;
}

std::vector<QString> readSharedStrings(ZipArchive &archive) {
  std::vector<QString> strings;
  std::optional<QByteArray> bytes = archive.read(QStringLiteral("xl/sharedStrings.xml"));
  if (!bytes) return strings;
  XmlPart part;
  parsePart(part, std::move(*bytes), UI_TEXT("The XLSX file contains invalid shared strings."));
  forEachElement(part.document, [&](pugi::xml_node node) {
    // An empty item is stored as well. Cells refer to these strings by position, so leaving one
    // out would shift all that follow.
    if (hasLocalName(node.name(), "si")) strings.push_back(joinedText(node, "t"));
    return true;
  });
  return strings;
}

// A workbook may use these ids without defining them in a numFmt element, so looking at format
// codes alone would miss them.
bool isBuiltInDateFormat(long long id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// A format code shows a date or time when a date letter remains once literals, escapes and
// bracketed sections (colours, conditions, elapsed time, locales) are taken out, in that order.
bool isDateFormatCode(std::string_view code) {
  std::string text(code);
  const auto removePairs = [&text](char open, char close) {
    std::string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // An opening character without a closing one is kept as ordinary text.
      const std::size_t end = text[i] == open ? text.find(close, i + 1) : std::string::npos;
      if (end == std::string::npos) kept += text[i];
      else i = end;
    }
    text = std::move(kept);
  };
  // For example, "days "0\h[Red] becomes 0\h[Red], then 0[Red], then 0. No date letter is left,
  // although the literal, the escape and the colour all held some.
  removePairs('"', '"');
  std::string unescaped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    else unescaped += text[i];
  }
  text = std::move(unescaped);
  removePairs('[', ']');
  return text.find_first_of("ymdhsYMDHS") != std::string::npos;
}

// The result is indexed by an xf's position in cellXfs, which is the number a cell carries in its
// s attribute. It reaches only as far as the last date style, so a reader must check the size and
// take any index beyond it as not a date.
std::vector<char> readDateStyles(ZipArchive &archive) {
  std::vector<char> dateStyles;
  std::optional<QByteArray> bytes = archive.read(QStringLiteral("xl/styles.xml"));
  if (!bytes) return dateStyles;
  XmlPart part;
  parsePart(part, std::move(*bytes), UI_TEXT("The XLSX file contains invalid styles."));
  // Custom formats are gathered in a walk of their own, so the set is complete before the first xf
  // is looked up.
  QSet<long long> customDates;
  forEachElement(part.document, [&](pugi::xml_node node) {
    if (hasLocalName(node.name(), "numFmt")) {
      if (const auto id = integerAttribute(node, "numFmtId"); id && isDateFormatCode(node.attribute("formatCode").value()))
        customDates.insert(*id);
    }
    return true;
  });
  // Only the xf elements below cellXfs may be counted. Those under cellStyleXfs form another list
  // and would shift the index.
  const pugi::xml_node cellXfs = firstElement(part.document, "cellXfs");
  if (!cellXfs) return dateStyles;
  std::size_t index = 0;
  forEachElement(cellXfs, [&](pugi::xml_node node) {
    if (!hasLocalName(node.name(), "xf")) return true;
    const auto id = integerAttribute(node, "numFmtId");
    if (id && (isBuiltInDateFormat(*id) || customDates.contains(*id))) {
      // The index only rises, so this always grows the vector and fills the gap with 0: dates at 0
      // and 3 give 1, 0, 0, 1.
      dateStyles.resize(index + 1, 0);
      dateStyles[index] = 1;
    }
    ++index;
    return true;
  });
  return dateStyles;
}

// Days since 1970-01-01 in the proleptic Gregorian calendar, both ways (H. Hinnant's algorithms).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end. 1970-01-01 thus has y =
  // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(long long z, long long &y, unsigned &m, unsigned &d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = (long long)yoe + era * 400 + (m <= 2);
}

// Turns a serial day number into "YYYY-MM-DD" and drops the time of day. Text that is no finite
// number, or lies beyond the limit, comes back unchanged, so words in a date-styled cell survive.
QString dayNumberText(const QString &text, bool date1904) {
  bool ok = false;
  const double number = text.toDouble(&ok);
  if (!ok || !std::isfinite(number) || std::fabs(number) > 2958466) return text;
  constexpr long long msPerDay = 86400000;
  // Rounding to whole milliseconds first lets a value a hair below a whole day, left by
  // floating-point arithmetic, count as that day.
  const long long ms = std::llround(number * double(msPerDay));
  // Rounds down for negative values too: -0.5 is -43200000 ms and gives day -1, where plain
  // division would give 0.
  const long long days = ms >= 0 ? ms / msPerDay : -((-ms + msPerDay - 1) / msPerDay);
  // 45292 gives 2024-01-01 from the 1899 base, and 43830 gives the same day from the 1904 base.
  // The first base is December 30 because Excel counts a February 29 in 1900 that never existed,
  // so serials from 61 on come out right.
  const long long base = date1904 ? daysFromCivil(1904, 1, 1) : daysFromCivil(1899, 12, 30);
  long long year;
  unsigned month, day;
  civilFromDays(base + days, year, month, day);
  char16_t out[16];
  int length = 0;
  if (year < 0) out[length++] = u'-';
  char digits[8];
  int count = 0;
  // Digits are produced from the last to the first and padded with zeros to four. The limit on
  // number keeps the year within five digits, so both arrays are large enough.
  for (long long y = year < 0 ? -year : year; y > 0 || count < 4; y /= 10) digits[count++] = char('0' + y % 10);
  while (count > 0) out[length++] = char16_t(digits[--count]);
  for (const unsigned part : {month, day}) {
    out[length++] = u'-';
    out[length++] = char16_t(u'0' + part / 10);
    out[length++] = char16_t(u'0' + part % 10);
  }
  return QString(reinterpret_cast<const QChar *>(out), length);
}

// Zero-based column of a cell reference: "B7" gives 1, "AA10" gives 26 and "XFD1" gives 16383.
// Without a leading letter the result is -1.
int columnOf(const char *reference) {
  if (!((*reference >= 'A' && *reference <= 'Z') || (*reference >= 'a' && *reference <= 'z'))) return -1;
  long long column = 0;
  for (; (*reference >= 'A' && *reference <= 'Z') || (*reference >= 'a' && *reference <= 'z'); ++reference) {
    // Adding stops once the value has passed the limit, so a long run of letters cannot overflow.
    // Such a column is returned as maxColumns, which readRows leaves out.
    if (column <= maxColumns) column = column * 26 + ((*reference | 0x20) - 'a' + 1);
  }
  return int(std::min<long long>(column - 1, maxColumns));
}

bool isBlank(const QString &text) {
  for (QChar c : text)
    if (!c.isSpace()) return false;
  return true;
}

// Holds references only, so both lists must outlive it; in readWorkbook they are locals of the
// same call.
struct SheetContext {
  const std::vector<QString> &sharedStrings;
  const std::vector<char> &dateStyles;
  bool date1904;
};

QString cellText(pugi::xml_node cell, const char *type, const char *styleText, const SheetContext &context) {
  // Inline strings keep their text in t elements below the cell, not in a v element.
  if (std::strcmp(type, "inlineStr") == 0) return joinedText(cell, "t");
  // Error values become empty text, so a row with nothing but errors counts as blank.
  if (std::strcmp(type, "e") == 0) return {};
  pugi::xml_node value = cell.first_child();
  // The value is usually the first child. A formula can stand before it, and then it has to be
  // searched for.
  if (!value || value.type() != pugi::node_element || !hasLocalName(value.name(), "v")) value = firstElement(cell, "v");
  if (std::strcmp(type, "s") == 0) {
    if (!value) return {};
    // Most indexes are plain digits in the element itself: read them without making a string.
    std::optional<long long> plain = value.first_child() ? std::nullopt : readInteger(value.value());
    bool ok = plain.has_value();
    const long long index = ok ? *plain : textContent(value).trimmed().toLongLong(&ok);
    // An index outside the shared strings gives an empty cell and does not stop the import.
    if (!ok || index < 0 || std::size_t(index) >= context.sharedStrings.size()) return {};
    return context.sharedStrings[std::size_t(index)];
  }
  const QString text = value ? textContent(value) : QString();
  if (std::strcmp(type, "b") == 0) return text == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
  if (text.isEmpty()) return text;
  const auto style = styleText ? readInteger(styleText) : std::nullopt;
  // The style matters only here, after the string, error and boolean types have returned. A style
  // index beyond the list means an ordinary number, whose text is passed on as written.
  if (style && *style >= 0 && std::size_t(*style) < context.dateStyles.size() && context.dateStyles[std::size_t(*style)])
    return dayNumberText(text, context.date1904);
  return text;
}

SheetRows readRows(const pugi::xml_document &sheet, const SheetContext &context) {
  // Blank rows are left out, so a position in the result is not the sheet's row number.
  SheetRows rows;
  std::vector<std::pair<int, QString>> cells; // reused from row to row
  forEachElement(sheet, [&](pugi::xml_node row) {
    if (!hasLocalName(row.name(), "row")) return true;
    cells.clear();
    // Where the next cell goes if it has no reference of its own: after a cell at C5, an unmarked
    // one lands in D.
    int column = 0;
    int highest = -1;
    bool nestedRow = false;
    forEachElement(row, [&](pugi::xml_node cell) {
      if (!hasLocalName(cell.name(), "c")) {
        nestedRow = nestedRow || hasLocalName(cell.name(), "row");
        return true;
      }
      const char *type = "";
      const char *style = nullptr;
      bool seenReference = false, seenType = false;
      for (pugi::xml_attribute attribute = cell.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        const char *name = attribute.name();
        if (name[0] == 0 || name[1] != 0) continue;
        // The first of a repeated attribute counts, as pugixml's own lookup would have it.
        if (name[0] == 'r' && !seenReference) {
          seenReference = true;
          if (const int fromReference = columnOf(attribute.value()); fromReference >= 0) column = fromReference;
        } else if (name[0] == 't' && !seenType) {
          seenType = true;
          type = attribute.value();
        } else if (name[0] == 's' && !style) {
          style = attribute.value();
        }
      }
      // Cells beyond the last column are dropped without an error.
      if (column < maxColumns) {
        cells.emplace_back(column, cellText(cell, type, style, context));
        highest = std::max(highest, column);
      }
      ++column;
      return true;
    });
    bool blank = true;
    for (const auto &cell : cells) blank = blank && isBlank(cell.second);
    if (!blank) {
      // Only rows with some text count towards the limit, since blank ones never get here.
      if (rows.size() == maxRows) fail(UI_TEXT("The file has more than 200000 rows."));
      // Sized by the highest column, not the last cell, because references may come out of order.
      // Columns without a cell stay empty, and of two cells for one column the later wins.
      QStringList texts(highest + 1);
      for (auto &cell : cells) texts[cell.first] = std::move(cell.second);
      rows.push_back(std::move(texts));
    }
    return nestedRow; // the cells were walked already; only a row inside this one needs the walk

  });
  return rows;
}

} // namespace

SheetRows readWorkbook(const QByteArray &bytes) {
  // A single archive serves all the parts, so its limit on extracted bytes applies to their sum.
  ZipArchive archive(bytes);
  const WorkbookInfo info = readWorkbookInfo(archive);
  const std::vector<QString> sharedStrings = readSharedStrings(archive);
  const std::vector<char> dateStyles = readDateStyles(archive);
  std::optional<QByteArray> sheetBytes = archive.read(info.sheetPath);
  if (!sheetBytes) fail(UI_TEXT("The XLSX file is missing {part}."), {{QStringLiteral("part"), info.sheetPath}});
  XmlPart sheet;
  parsePart(sheet, std::move(*sheetBytes), UI_TEXT("The XLSX file contains an invalid first worksheet."));
  return readRows(sheet.document, SheetContext{sharedStrings, dateStyles, info.date1904});
}

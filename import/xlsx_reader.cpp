#include "xlsx_reader.h"

#include "xml_stream.h"
#include "zip_archive.h"

#include <QSet>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr int maxColumns = 16384; // A to XFD; cells further right are not part of the sheet
constexpr std::size_t maxRows = 200000;
// One table holds at most 8 MiB, so a longer cell could never be imported.
constexpr std::size_t maxCellBytes = 8 * 1024 * 1024;
// What the delivered rows may hold: the limits every reader keeps.
constexpr std::size_t maxSheetCells = std::size_t(maxImportCells);
constexpr std::size_t maxSheetCharacters = std::size_t(maxImportCharacters);
// Rows, cells and shared strings open inside one another: real files never nest them, and each
// level would read the same text once more.
constexpr std::size_t maxOpen = 4;

[[noreturn]] void fail(const QString &sentence, TranslateValues values = {}) { throw ImportError(sentence, std::move(values)); }

[[noreturn]] void failCellTooLong() {
  fail(UI_TEXT("A cell of the file holds more than 8 MiB of text, more than a table can hold."));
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

// The value of the attribute with exactly this name (expat refuses repeated ones).
const char *attribute(const char **attributes, const char *name) {
  for (; *attributes; attributes += 2)
    if (std::strcmp(attributes[0], name) == 0) return attributes[1];
  return nullptr;
}

// Streams one part through handler; false when the archive has no such part.
bool readPart(ZipArchive &archive, const QString &path, std::int64_t cap, XmlHandler &handler, const QString &refusal) {
  XmlStream xml(handler, refusal);
  if (!archive.stream(path, cap, [&xml](const char *data, std::size_t size) { xml.feed(data, size); })) return false;
  xml.finish();
  return true;
}

struct WorkbookInfo {
  // Stays in force when the sheet has no relationship id, or when the relationships part, the
  // matching relationship or its target is missing.
  QString sheetPath = QStringLiteral("xl/worksheets/sheet1.xml");
  bool date1904 = false;
};

struct WorkbookHandler : XmlHandler {
  bool sheetSeen = false, propertiesSeen = false, date1904 = false;
  QByteArray relationshipId;
  void start(const char *name, const char **attributes) override {
    if (!sheetSeen && hasLocalName(name, "sheet")) {
      sheetSeen = true;
      for (const char **a = attributes; *a; a += 2) {
        if (hasLocalName(a[0], "id")) {
          relationshipId = a[1];
          break;
        }
      }
    } else if (!propertiesSeen && hasLocalName(name, "workbookPr")) {
      propertiesSeen = true;
      const char *value = attribute(attributes, "date1904");
      const QByteArray lowered = QByteArray(value ? value : "").toLower();
      date1904 = lowered == "1" || lowered == "true";
    }
  }
  void end(const char *) override {}
  void text(const char *, std::size_t) override {}
};

struct RelationshipsHandler : XmlHandler {
  explicit RelationshipsHandler(QByteArray id) : id(std::move(id)) {}
  QByteArray id;
  bool found = false;
  QString target;
  void start(const char *name, const char **attributes) override {
    if (found || !hasLocalName(name, "Relationship")) return;
    const char *value = attribute(attributes, "Id");
    if (!value || id != value) return;
    found = true;
    const char *targetValue = attribute(attributes, "Target");
    target = QString::fromUtf8(targetValue ? targetValue : "");
  }
  void end(const char *) override {}
  void text(const char *, std::size_t) override {}
};

WorkbookInfo readWorkbookInfo(ZipArchive &archive) {
  const QString workbookPath = QStringLiteral("xl/workbook.xml");
  WorkbookHandler workbook;
  if (!readPart(archive, workbookPath, zip_limits::maxEntrySize, workbook, UI_TEXT("The XLSX file contains invalid workbook metadata.")))
    fail(UI_TEXT("The XLSX file is missing {part}."), {{QStringLiteral("part"), workbookPath}});
  if (!workbook.sheetSeen) fail(UI_TEXT("No worksheet was found in this XLSX file."));
  WorkbookInfo info;
  info.date1904 = workbook.date1904;
  if (workbook.relationshipId.isEmpty()) return info;
  RelationshipsHandler rels(workbook.relationshipId);
  readPart(archive, QStringLiteral("xl/_rels/workbook.xml.rels"), zip_limits::maxEntrySize, rels,
           UI_TEXT("The XLSX file contains invalid workbook relationships."));
  if (rels.target.isEmpty()) return info;
  info.sheetPath = normaliseZipPath(rels.target.startsWith(u'/') ? rels.target : QStringLiteral("xl/") + rels.target);
  return info;
}

// The shared strings as UTF-8 in one buffer, each stored among the sheet's texts only when a cell
// first uses it; later cells share that text.
class SharedStrings {
public:
  struct Span {
    std::uint32_t offset = 0;
    std::uint32_t size = 0; // tooLong: past what a cell may hold
    std::uint32_t made = 0; // 1 + its text's number, 0 before first use
  };
  static constexpr std::uint32_t tooLong = 0xffffffff;

  std::size_t size() const { return m_spans.size(); }
  std::size_t reserve() {
    m_spans.emplace_back();
    return m_spans.size() - 1;
  }
  void set(std::size_t index, const std::string *text) {
    Span &span = m_spans[index];
    if (!text) {
      span.size = tooLong;
      return;
    }
    span.offset = std::uint32_t(m_text.size());
    span.size = std::uint32_t(text->size());
    m_text += *text;
  }
  SheetRows::TextId at(std::size_t index, SheetRows &texts) {
    Span &span = m_spans[index];
    if (span.size == tooLong) failCellTooLong();
    if (!span.made) span.made = texts.addUtf8(QByteArrayView(m_text.data() + span.offset, qsizetype(span.size))) + 1;
    return span.made - 1;
  }

private:
  std::string m_text;
  std::vector<Span> m_spans;
};

// One si element's text: its t elements' text, phonetic runs (rPh) left out.
struct SharedStringsHandler : XmlHandler {
  explicit SharedStringsHandler(SharedStrings &strings) : strings(strings) {}
  struct Open {
    std::size_t index;
    int textDepth, phoneticDepth;
    std::string text;
    bool tooLong = false;
  };
  SharedStrings &strings;
  std::vector<Open> open;
  int textDepth = 0, phoneticDepth = 0; // t and rPh elements open

  void start(const char *name, const char **) override {
    if (hasLocalName(name, "si")) {
      if (open.size() == maxOpen) fail(UI_TEXT("The XLSX file contains invalid shared strings."));
      open.push_back(Open{strings.reserve(), textDepth, phoneticDepth, {}});
    } else if (hasLocalName(name, "t")) {
      ++textDepth;
    } else if (hasLocalName(name, "rPh")) {
      ++phoneticDepth;
    }
  }
  void end(const char *name) override {
    if (hasLocalName(name, "si") && !open.empty()) {
      Open &last = open.back();
      strings.set(last.index, last.tooLong ? nullptr : &last.text);
      open.pop_back();
    } else if (hasLocalName(name, "t")) {
      --textDepth;
    } else if (hasLocalName(name, "rPh")) {
      --phoneticDepth;
    }
  }
  void text(const char *data, std::size_t size) override {
    for (Open &o : open) {
      if (textDepth <= o.textDepth || phoneticDepth > o.phoneticDepth || o.tooLong) continue;
      if (o.text.size() + size > maxCellBytes) {
        o.tooLong = true;
        o.text = std::string();
      } else {
        o.text.append(data, size);
      }
    }
  }
};

enum class StyleKind : char { Plain, Date, Percent };

// A workbook may use these ids without defining them in a numFmt element, so looking at format
// codes alone would miss them.
bool isBuiltInDateFormat(long long id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool isBuiltInPercentFormat(long long id) { return id == 9 || id == 10; }

// A format code without its double-quoted literals, backslash escapes and bracketed sections
// (colours, conditions, elapsed time, locales), taken out in that order.
std::string formatSymbols(std::string_view code) {
  std::string text(code);
  const auto removePairs = [&text](char open, char close) {
    std::string kept;
    bool closeAhead = true; // once a close is missing, every later open stays as written
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::size_t end = text[i] == open && closeAhead ? text.find(close, i + 1) : std::string::npos;
      if (text[i] == open && end == std::string::npos) closeAhead = false;
      if (end == std::string::npos) kept += text[i];
      else i = end;
    }
    text = std::move(kept);
  };
  removePairs('"', '"');
  std::string unescaped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    else unescaped += text[i];
  }
  text = std::move(unescaped);
  removePairs('[', ']');
  return text;
}

// A date letter left means a date or time; a % left means the number is shown times 100.
StyleKind formatKind(std::string_view code) {
  const std::string symbols = formatSymbols(code);
  if (symbols.find_first_of("ymdhsYMDHS") != std::string::npos) return StyleKind::Date;
  if (symbols.find('%') != std::string::npos) return StyleKind::Percent;
  return StyleKind::Plain;
}

struct StylesHandler : XmlHandler {
  QSet<long long> customDates, customPercents;
  static constexpr long long unreadable = std::numeric_limits<long long>::min();
  std::vector<long long> cellFormats; // numFmtId of each xf of the first cellXfs
  int depth = 0;
  int cellXfsDepth = -1; // while the first cellXfs is open
  bool cellXfsSeen = false;

  void start(const char *name, const char **attributes) override {
    ++depth;
    if (hasLocalName(name, "numFmt")) {
      const char *idText = attribute(attributes, "numFmtId");
      const long long id = idText ? readInteger(idText).value_or(unreadable) : unreadable;
      const char *code = attribute(attributes, "formatCode");
      if (id != unreadable) {
        const StyleKind kind = formatKind(code ? code : "");
        if (kind == StyleKind::Date) customDates.insert(id);
        else if (kind == StyleKind::Percent) customPercents.insert(id);
      }
    }
    if (cellXfsDepth >= 0 && hasLocalName(name, "xf")) {
      const char *idText = attribute(attributes, "numFmtId");
      cellFormats.push_back(idText ? readInteger(idText).value_or(unreadable) : unreadable);
    } else if (!cellXfsSeen && hasLocalName(name, "cellXfs")) {
      cellXfsSeen = true;
      cellXfsDepth = depth;
    }
  }
  void end(const char *) override {
    if (depth == cellXfsDepth) cellXfsDepth = -1;
    --depth;
  }
  void text(const char *, std::size_t) override {}
};

std::vector<StyleKind> readStyleKinds(ZipArchive &archive) {
  StylesHandler styles;
  std::vector<StyleKind> kinds;
  if (!readPart(archive, QStringLiteral("xl/styles.xml"), zip_limits::maxEntrySize, styles,
                UI_TEXT("The XLSX file contains invalid styles.")))
    return kinds;
  kinds.resize(styles.cellFormats.size(), StyleKind::Plain);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const long long id = styles.cellFormats[i];
    if (id == StylesHandler::unreadable) continue;
    // A code read as a date wins over the same id read as a percentage elsewhere.
    if (isBuiltInDateFormat(id) || styles.customDates.contains(id)) kinds[i] = StyleKind::Date;
    else if (isBuiltInPercentFormat(id) || styles.customPercents.contains(id)) kinds[i] = StyleKind::Percent;
  }
  return kinds;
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


// A number shown as a percentage, as the spreadsheet shows it: the decimal point moved two places,
// on the digits as written, so 0.07 gives 7 and not 7.000000000000001. Anything else stays as it is.
QString percentText(std::string_view text) {
  std::size_t i = 0;
  const auto skipSpace = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  };
  skipSpace();
  bool minus = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
  std::string digits;
  long long point = 0; // digits before the decimal point
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i], ++point, any = true;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i], any = true;
  if (!any) return QString::fromUtf8(text.data(), qsizetype(text.size()));
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long exponent = 0;
    bool exponentDigits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      exponentDigits = true;
      if (exponent < 1000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (!exponentDigits || exponent >= 1000) return QString::fromUtf8(text.data(), qsizetype(text.size()));
    point += negative ? -exponent : exponent;
  }
  skipSpace();
  if (i != text.size()) return QString::fromUtf8(text.data(), qsizetype(text.size()));
  point += 2;
  std::string whole, fraction;
  if (point <= 0) {
    fraction = std::string(std::size_t(-point), '0') + digits;
  } else if (std::size_t(point) >= digits.size()) {
    whole = digits + std::string(std::size_t(point) - digits.size(), '0');
  } else {
    whole = digits.substr(0, std::size_t(point));
    fraction = digits.substr(std::size_t(point));
  }
  const std::size_t firstDigit = whole.find_first_not_of('0');
  whole = firstDigit == std::string::npos ? "0" : whole.substr(firstDigit);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  QString out = QString::fromLatin1(whole.data(), qsizetype(whole.size()));
  if (!fraction.empty()) out += u'.' + QString::fromLatin1(fraction.data(), qsizetype(fraction.size()));
  if (!minus || out == u"0") return out;
  return u'-' + out;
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

bool isBlank(QStringView text) {
  for (QChar c : text)
    if (!c.isSpace()) return false;
  return true;
}

// The worksheet's rows, read as its XML streams past. Every row element is a row, a row inside
// another included; its cells are all the c elements inside it, a cell inside another included,
// numbered from 0 unless their reference says otherwise.
class SheetHandler : public XmlHandler {
public:
  SheetHandler(SharedStrings &strings, const std::vector<StyleKind> &styles, bool date1904)
      : m_strings(strings), m_styles(styles), m_date1904(date1904) {}

  // What follows the last prefix: the names looked for here have no colon of their own.
  static const char *localName(const char *name) {
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
  }

  void start(const char *qualified, const char **attributes) override {
    ++m_depth;
    const char *name = localName(qualified);
    if (std::strcmp(name, "c") == 0) {
      if (!m_rows.empty()) startCell(attributes);
    } else if (std::strcmp(name, "row") == 0) {
      if (m_rows.size() == maxOpen) fail(UI_TEXT("The XLSX file contains an invalid first worksheet."));
      m_rows.emplace_back();
      // A row inside another is delivered after it: while they are open, each keeps its place.
      if (m_rows.size() > 1) {
        for (OpenRow &row : m_rows) {
          if (row.slot != OpenRow::unplaced) continue;
          row.slot = m_out.size();
          m_out.addRow(nullptr, 0);
          countRow();
        }
      }
    } else if (std::strcmp(name, "v") == 0) {
      for (OpenCell &cell : m_cells)
        if (cell.valueDepth == 0) cell.valueDepth = m_depth;
    } else if (std::strcmp(name, "t") == 0) {
      ++m_textDepth;
    } else if (std::strcmp(name, "rPh") == 0) {
      ++m_phoneticDepth;
    }
  }

  void end(const char *qualified) override {
    for (OpenCell &cell : m_cells)
      if (cell.valueDepth == m_depth) cell.valueDepth = -1; // only the first v counts
    --m_depth;
    const char *name = localName(qualified);
    if (std::strcmp(name, "c") == 0) {
      if (!m_cells.empty() && m_cells.back().depth == m_depth + 1) endCell();
    } else if (std::strcmp(name, "row") == 0) {
      endRow();
    } else if (std::strcmp(name, "t") == 0) {
      --m_textDepth;
    } else if (std::strcmp(name, "rPh") == 0) {
      --m_phoneticDepth;
    }
  }

  void text(const char *data, std::size_t size) override {
    for (OpenCell &cell : m_cells) {
      const bool wanted = cell.kind == Kind::Inline ? m_textDepth > cell.textDepth && m_phoneticDepth <= cell.phoneticDepth
                                                    : cell.valueDepth > 0 && cell.kind != Kind::Error;
      if (!wanted) continue;
      // Checked as it grows: a cell no table could hold is refused before it is read to its end.
      if (cell.text.size() + size > maxCellBytes) failCellTooLong();
      cell.text.append(data, size);
    }
  }

  SheetRows rows() {
    m_out.removeEmptyRows();
    std::size_t cells = 0;
    const std::size_t header = m_out.empty() ? 0 : std::size_t(m_out.width(0));
    for (std::size_t r = 0; r < m_out.size(); ++r) cells += std::max(header, std::size_t(m_out.width(r)));
    if (cells > maxSheetCells) throw tooManyCells();
    return std::move(m_out);
  }

private:
  enum class Kind { Number, Plain, Shared, Boolean, Error, Inline }; // Plain: formula strings, dates as text
  static constexpr std::size_t recentLength = 32;
  struct OpenRow {
    static constexpr std::size_t unplaced = std::size_t(-1);
    std::size_t slot = unplaced; // its place in m_out once another row opens inside it
    int column = 0;                     // of the next cell without a reference
    int highest = -1;
    std::vector<SheetRows::TextId> values; // by column, up to the highest met
  };
  struct OpenCell {
    int depth;
    Kind kind;
    std::optional<long long> style;
    int textDepth, phoneticDepth;
    int valueDepth = 0; // 0: no v yet, -1: its first v has ended
    std::size_t rows;   // the rows open when it began, each with the cell's column in it
    int columns[maxOpen];
    std::string text;
  };


  void countRow() {
    if (m_out.size() > maxRows) fail(UI_TEXT("The file has more than 200000 rows."));
  }

  void startCell(const char **attributes) {
    if (m_cells.size() == maxOpen) fail(UI_TEXT("The XLSX file contains an invalid first worksheet."));
    OpenCell cell{m_depth, Kind::Number, std::nullopt, m_textDepth, m_phoneticDepth, 0, m_rows.size(), {}, {}};
    const char *reference = attribute(attributes, "r");
    const int fromReference = reference ? columnOf(reference) : -1;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
      OpenRow &row = m_rows[i];
      const int column = fromReference >= 0 ? fromReference : row.column;
      cell.columns[i] = column;
      row.column = column + 1;
    }
    if (const char *type = attribute(attributes, "t")) {
      if (std::strcmp(type, "inlineStr") == 0) cell.kind = Kind::Inline;
      else if (std::strcmp(type, "s") == 0) cell.kind = Kind::Shared;
      else if (std::strcmp(type, "b") == 0) cell.kind = Kind::Boolean;
      else if (std::strcmp(type, "e") == 0) cell.kind = Kind::Error;
      else if (std::strcmp(type, "n") != 0) cell.kind = Kind::Plain;
    }
    if (const char *style = attribute(attributes, "s")) cell.style = readInteger(style);
    m_cells.push_back(std::move(cell));
  }

  // A cell's text before a row takes it: stored already (a shared string, a text met just before)
  // or made for it, and then stored only where a row takes it, so cells no row keeps (beyond the
  // last column) cost nothing.
  struct Value {
    SheetRows::TextId id = 0;
    QString made;                           // while id is 0
    SheetRows::TextId *storedAs = nullptr; // where its number is kept for the next cell like it
  };
  QStringView view(const Value &value) const { return value.id ? m_out.text(value.id) : QStringView(value.made); }
  SheetRows::TextId store(Value &value) {
    if (value.id || value.made.isEmpty()) return value.id;
    value.id = m_out.addText(value.made);
    if (value.storedAs) *value.storedAs = value.id;
    return value.id;
  }
  static Value known(SheetRows::TextId &id, QString text) { return id ? Value{id, {}, nullptr} : Value{0, std::move(text), &id}; }

  Value cellValue(const OpenCell &cell) {
    switch (cell.kind) {
    case Kind::Error: return {};
    case Kind::Inline: return made(cell.text);
    case Kind::Boolean:
      return cell.text == "1" ? known(m_booleans[1], QStringLiteral("TRUE")) : known(m_booleans[0], QStringLiteral("FALSE"));
    case Kind::Shared: {
      if (cell.valueDepth == 0) return {};
      const auto index = readInteger(cell.text.c_str());
      if (!index || *index < 0 || std::size_t(*index) >= m_strings.size()) return {};
      return Value{m_strings.at(std::size_t(*index), m_out), {}, nullptr};
    }
    case Kind::Number:
    case Kind::Plain: break;
    }
    if (cell.text.empty()) return {};
    StyleKind style = cell.style && *cell.style >= 0 && std::size_t(*cell.style) < m_styles.size()
                          ? m_styles[std::size_t(*cell.style)]
                          : StyleKind::Plain;
    if (style == StyleKind::Percent && cell.kind != Kind::Number) style = StyleKind::Plain; // text is shown as written
    return made(cell.text, style);
  }

  QString converted(const std::string &text, StyleKind style) const {
    const QString plain = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (style == StyleKind::Date) return dayNumberText(plain, m_date1904);
    if (style == StyleKind::Percent) return percentText(text);
    return plain;
  }

  // Short texts come back often (amounts, dates, names): stored once each while they do, kept in
  // a table where a newcomer takes the place of the text it collides with.
  struct Recent {
    StyleKind style = StyleKind::Plain;
    bool used = false;
    unsigned char size = 0;
    char text[recentLength];
    QString value;
    SheetRows::TextId id = 0; // once a row has taken it
  };
  Value made(const std::string &text, StyleKind style = StyleKind::Plain) {
    if (text.size() > recentLength) return Value{0, converted(text, style), nullptr};
    std::uint32_t hash = 2166136261u ^ std::uint32_t(style);
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    Recent &slot = m_recent[(hash ^ hash >> 15) % m_recent.size()];
    if (slot.used && slot.size == text.size() && slot.style == style && std::memcmp(slot.text, text.data(), text.size()) == 0)
      return known(slot.id, slot.value);
    slot.style = style;
    slot.used = true;
    slot.size = static_cast<unsigned char>(text.size());
    std::memcpy(slot.text, text.data(), text.size());
    slot.value = converted(text, style);
    slot.id = 0;
    return known(slot.id, slot.value);
  }

  void endCell() {
    OpenCell cell = std::move(m_cells.back());
    m_cells.pop_back();
    Value value = cellValue(cell);
    const QStringView text = view(value);
    const bool blank = isBlank(text);
    const std::size_t length = std::size_t(text.size());
    for (std::size_t i = 0; i < cell.rows; ++i) {
      const int column = cell.columns[i];
      if (column >= maxColumns) continue;
      if (column >= maxImportColumns) {
        if (blank) continue; // an empty cell far to the right holds nothing to import
        throw tooManyColumns();
      }
      m_characters += length;
      if (m_characters > maxSheetCharacters) throw tooMuchText();
      OpenRow &row = m_rows[i];
      if (std::size_t(column) >= row.values.size()) row.values.resize(std::size_t(column) + 1);
      row.values[std::size_t(column)] = store(value); // a later cell with the same reference wins
      row.highest = std::max(row.highest, column);
    }
  }

  void endRow() {
    if (m_rows.empty()) return;
    OpenRow row = std::move(m_rows.back());
    m_rows.pop_back();
    bool blank = true;
    for (const SheetRows::TextId id : row.values) blank = blank && isBlank(m_out.text(id));
    if (blank) {
      // Its kept place is given back, or left empty and taken out when the rows are handed over.
      if (row.slot < m_out.size() && row.slot + 1 == m_out.size()) m_out.pop_back();
      return;
    }
    const std::size_t width = std::size_t(row.highest + 1);
    if (m_out.empty() || row.slot == 0) m_header = width; // the first row delivered
    m_cellCount += std::max(m_header, width);
    if (m_cellCount > maxSheetCells) throw tooManyCells();
    if (row.slot < m_out.size()) {
      m_out.setRow(row.slot, row.values.data(), width);
    } else {
      m_out.addRow(row.values.data(), width);
      countRow();
    }
  }

  SharedStrings &m_strings;
  const std::vector<StyleKind> &m_styles;
  const bool m_date1904;
  int m_depth = 0, m_textDepth = 0, m_phoneticDepth = 0;
  std::vector<OpenRow> m_rows;
  std::vector<OpenCell> m_cells;
  SheetRows m_out;
  std::size_t m_header = 0, m_cellCount = 0, m_characters = 0;
  std::vector<Recent> m_recent = std::vector<Recent>(8192);
  SheetRows::TextId m_booleans[2] = {0, 0}; // FALSE and TRUE, once stored
};

} // namespace

SheetRows readWorkbook(const QByteArray &bytes) {
  ZipArchive archive(bytes);
  const WorkbookInfo info = readWorkbookInfo(archive);
  SharedStrings strings;
  {
    SharedStringsHandler handler(strings);
    readPart(archive, QStringLiteral("xl/sharedStrings.xml"), zip_limits::maxEntrySize, handler,
             UI_TEXT("The XLSX file contains invalid shared strings."));
  }
  const std::vector<StyleKind> styles = readStyleKinds(archive);
  SheetHandler sheet(strings, styles, info.date1904);
  if (!readPart(archive, info.sheetPath, zip_limits::maxWorksheetSize, sheet,
                UI_TEXT("The XLSX file contains an invalid first worksheet.")))
    fail(UI_TEXT("The XLSX file is missing {part}."), {{QStringLiteral("part"), info.sheetPath}});
  return sheet.rows();
}

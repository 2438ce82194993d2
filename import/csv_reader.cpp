#include "csv_reader.h"

#include "text_decoding.h"

#include <QStringView>

#include <utility>
#include <vector>

namespace {

// The header and 200,000 data rows.
constexpr std::size_t maxRows = 200001;

// The delimiter that occurs most often outside quotes in the first 8 lines.
char16_t detectDelimiter(QStringView text) {
  const char16_t *p = text.utf16();
  const qsizetype n = text.size();
  qsizetype counts[3] = {0, 0, 0}; // comma, semicolon, tab
  bool inQuotes = false;
  int lineBreaks = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = p[i];
    if (c == u'\n') {
      if (++lineBreaks == 8) break;
    } else if (c == u'"') {
      if (i + 1 < n && p[i + 1] == u'"') ++i;
      else inQuotes = !inQuotes;
    } else if (!inQuotes) {
      if (c == u',') ++counts[0];
      else if (c == u';') ++counts[1];
      else if (c == u'\t') ++counts[2];
    }
  }
  int best = 0;
  if (counts[1] > counts[best]) best = 1;
  if (counts[2] > counts[best]) best = 2;
  static constexpr char16_t delimiters[3] = {u',', u';', u'\t'};
  return delimiters[best];
}

bool hasContent(QStringView text) {
  for (QChar c : text)
    if (!c.isSpace()) return true;
  return false;
}

// Splits the whole text into rows of untrimmed fields. A field is a run of pieces of the text
// (quotes and the first of each doubled quote left out), each copied straight into the rows'
// texts, a field of several pieces as they come.
class Splitter {
public:
  Splitter(QStringView text, char16_t delimiter) : m_p(text.utf16()), m_n(text.size()), m_delimiter(delimiter) {
    m_rows.reserveCharacters(m_n); // the fields never hold more than the text
  }

  SheetRows split() {
    const char16_t *p = m_p;
    qsizetype cur = 0; // start of the piece being read
    qsizetype i = 0;
    while (i < m_n) {
      const char16_t c = p[i];
      if (c == u'"') {
        addPiece(cur, i);
        // Inside quotes: everything up to a lone quote, a doubled quote giving one.
        qsizetype from = i + 1;
        cur = from;
        for (;;) {
          const qsizetype q = QStringView(p + from, m_n - from).indexOf(u'"');
          if (q < 0) {
            i = m_n;
            break;
          }
          const qsizetype at = from + q;
          addPiece(cur, at);
          if (at + 1 < m_n && p[at + 1] == u'"') {
            cur = at + 1; // the second quote is the text
            from = at + 2;
            continue;
          }
          cur = at + 1;
          i = at + 1;
          break;
        }
      } else if (c == m_delimiter) {
        addPiece(cur, i);
        endField(false);
        cur = ++i;
      } else if (c == u'\n') {
        addPiece(cur, i);
        endRow();
        cur = ++i;
      } else {
        ++i;
      }
    }
    addPiece(cur, m_n);
    endRow();
    return std::move(m_rows);
  }

private:
  void addPiece(qsizetype from, qsizetype to) {
    if (from == to) return;
    if (m_pieceEnd == m_pieceStart) {
      m_pieceStart = from;
    } else if (m_pieceEnd != from) {
      if (m_pendingStart == none) m_pendingStart = m_rows.pendingStart();
      m_rows.appendPending(QStringView(m_p + m_pieceStart, m_pieceEnd - m_pieceStart));
      m_pieceStart = from;
    }
    m_pieceEnd = to;
  }

  void endField(bool lastInRow) {
    // The pending piece is always the field's tail, so a CR before the LF is found there.
    if (lastInRow && m_pieceEnd > m_pieceStart && m_p[m_pieceEnd - 1] == u'\r') --m_pieceEnd;
    const QStringView piece(m_p + m_pieceStart, m_pieceEnd - m_pieceStart);
    const bool beyond = m_row.size() == maxImportColumns;
    if (!m_rowHasContent || beyond) {
      const bool content = (m_pendingStart != none && hasContent(m_rows.pending(m_pendingStart))) || hasContent(piece);
      // Refused at the first text beyond the limit, before the row grows further; the delimiters
      // some programs pad every line with are only dropped.
      if (beyond && content) throw tooManyColumns();
      m_rowHasContent = m_rowHasContent || content;
    }
    if (beyond) {
      if (m_pendingStart != none) m_rows.dropPending(m_pendingStart);
    } else if (m_pendingStart == none) {
      m_row.push_back(m_rows.addText(piece));
    } else {
      m_rows.appendPending(piece);
      m_row.push_back(m_rows.addPending(m_pendingStart));
    }
    m_pendingStart = none;
    m_pieceStart = m_pieceEnd = 0;
  }

  void endRow() {
    endField(true);
    if (m_rowHasContent) {
      if (m_rows.size() == maxRows) throw ImportError(UI_TEXT("The file has more than 200000 rows."));
      m_cells += qsizetype(m_row.size());
      if (m_cells > maxImportCells) throw tooManyCells();
      m_rows.addRow(m_row.data(), m_row.size());
      m_row.clear();
    } else {
      m_row.clear();
    }
    m_rowHasContent = false;
  }

  const char16_t *m_p;
  qsizetype m_n;
  char16_t m_delimiter;
  SheetRows m_rows;
  std::vector<SheetRows::TextId> m_row;
  static constexpr std::size_t none = std::size_t(-1);
  std::size_t m_pendingStart = none; // where the earlier pieces of a field of several begin
  qsizetype m_pieceStart = 0, m_pieceEnd = 0;
  qsizetype m_cells = 0;
  bool m_rowHasContent = false;
};

SheetRows splitRows(QStringView text) { return Splitter(text, detectDelimiter(text)).split(); }

} // namespace

SheetRows readDelimitedRows(const QByteArray &bytes) { return splitRows(decodeImportText(bytes).text); }

ImportSheet readDelimitedText(const QByteArray &bytes) {
  DecodedText decoded = decodeImportText(bytes);
  SheetRows rows = splitRows(decoded.text);
  decoded.text = QString(); // every field is a copy; the text need not stay while the sheet is built
  ImportSheet sheet = buildSheet(std::move(rows));
  sheet.reading = {std::move(decoded.encoding), decoded.unreadable};
  return sheet;
}

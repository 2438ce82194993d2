/*
 * Lays a document out on pages of one size as text runs, rules and boxes at fixed positions
 * measured down from the top. Composer::run measures the letterhead and footer first, because they
 * bound the body, then lets the blocks flow down the page through m_y, and adds the footers last,
 * when the page count is known. Blocks are built as rows of cells already broken into lines, which
 * placeRow moves to the next page or splits. Each line becomes a run of its own, and drawnGlyphs
 * later shapes that run alone, so a line must carry all it needs to read in the right direction.
 */
#include "print_layout.h"

#include "json.h"
#include "print_text.h"
#include "record_data.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

using namespace PrintStyle;

namespace {

constexpr qreal contentWidth = pageWidth - marginLeft - marginRight;
// Slack for sums of line heights, so that rounding does not push a row that fits exactly onto the
// next page.
constexpr qreal epsilon = 0.01;
constexpr qreal cellPadX = 5;
constexpr qreal cellPadY = 4;
constexpr qreal infoLabelWidth = 120;
constexpr qreal totalsBoxWidth = 240;
constexpr qreal totalsPadding = 8;
constexpr qreal signatureWidth = 150;
// Not fixed by the page design; chosen so neighbours never touch.
constexpr qreal columnGap = 16;
constexpr qreal tableGap = 10;
constexpr qreal footerGap = 10;
// Comes to 30: 5 of padding on each side and 20 for the text.
constexpr qreal minimumColumnWidth = 2 * cellPadX + 20;

// Explicit line breaks in stored texts (CRLF, CR, LF) become Qt's line separator.
QString withLineSeparators(QString text) {
  // The pair goes first; replaced singly, its CR and LF would make two breaks.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return text;
}

struct Lines {
  QStringList texts;
  std::vector<qreal> heights;

  int size() const { return int(texts.size()); }
  qreal height(int from, int to) const {
    return std::accumulate(heights.begin() + from, heights.begin() + to, qreal(0));
  }
  qreal height() const { return height(0, size()); }
};

// Bidi isolates open at a line break: each line is laid out alone, so an isolated value cut by a
// break is closed at the end of its first line and opened again, in the direction it started
// with, at the start of the next.
class IsolateSpans {
public:
  explicit IsolateSpans(const QString &text) {
    std::vector<QChar> open;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const char16_t c = text.at(i).unicode();
      // A first strong isolate is stored as the plain left-to-right or right-to-left opener it
      // resolves to, since the part after a break may begin with a letter of the other direction.
      if (c == 0x2066 || c == 0x2067) open.push_back(text.at(i));
      else if (c == 0x2068) open.push_back(QChar(resolvesRightToLeft(text, i) ? 0x2067 : 0x2066));
      else if (c == 0x2069 && !open.empty()) open.pop_back();
      else continue;
      // Reached only when the stack changed; a closer with nothing open is passed over. The change
      // counts from the next position, so a line that starts at the opener itself does not get a
      // second one.
      m_changes.push_back({i + 1, open});
    }
  }

  // The isolates open just before the position, as openers to put before a line starting there.
  QString opened(qsizetype position) const {
    QString out;
    for (QChar c : at(position)) out += c;
    return out;
  }
  // One closer for each open isolate, so the line balances. With an isolate opened at 0 and closed
  // at 5, a break at 3 ends the first line with one closer and starts the second with one opener.
  QString closed(qsizetype position) const { return QString(qsizetype(at(position).size()), QChar(0x2069)); }

private:
  // First strong isolate: the direction of its first letter, skipping isolates nested in it.
  static bool resolvesRightToLeft(const QString &text, qsizetype from) {
    int depth = 0;
    for (qsizetype i = from + 1; i < text.size(); ++i) {
      const char16_t c = text.at(i).unicode();
      // Nested isolates only raise and lower the depth. A closer met at depth 0 ends the isolate
      // being resolved, which then counts as left-to-right for want of a strong letter.
      if (c >= 0x2066 && c <= 0x2068) ++depth;
      else if (c == 0x2069 && depth-- == 0) return false;
      else if (depth == 0) {
        const QChar::Direction d = text.at(i).direction();
        if (d == QChar::DirL) return false;
        if (d == QChar::DirR || d == QChar::DirAL) return true;
      }
    }
    return false;
  }

  std::vector<QChar> at(qsizetype position) const {
    std::vector<QChar> open;
    for (const auto &[from, stack] : m_changes) {
      // Changes are stored in rising order, so the last one at or before the position holds.
      if (from > position) break;
      open = stack;
    }
    return open;
  }

  std::vector<std::pair<qsizetype, std::vector<QChar>>> m_changes; // the open isolates from a position on
};

// Wraps the text and hands back each line as a text of its own with its height. There is at least
// one line even for an empty text, which lets callers read the first height without asking.
Lines breakLines(const QString &text, const QFont &font, qreal width) {
  const QString prepared = withLineSeparators(text);
  QTextLayout layout(prepared, font);
  layout.setTextOption(printTextOption(QTextOption::WrapAtWordBoundaryOrAnywhere));
  Lines out;
  IsolateSpans isolates(prepared);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // Keeps the width positive when a caller's subtraction leaves nothing for the text.
    line.setLineWidth(std::max<qreal>(width, 1));
    QString part = prepared.mid(line.textStart(), line.textLength());
    // A separator left at the end would start another line when this text is laid out again by
    // itself.
    part.remove(QChar::LineSeparator);
    while (!part.isEmpty() && part.back().isSpace()) part.chop(1);
    // Positions are those of the whole text, before trimming. Trimming takes away only white
    // space, no isolate characters, so the balance still holds.
    out.texts << isolates.opened(line.textStart()) + part + isolates.closed(line.textStart() + line.textLength());
    out.heights.push_back(line.height());
  }
  layout.endLayout();
  if (out.texts.isEmpty()) {
    out.texts << QString();
    out.heights.push_back(QFontMetricsF(font).height());
  }
  return out;
}

// The width of the text's widest line when nothing is wrapped.
qreal naturalWidth(const QString &text, const QFont &font) {
  QTextLayout layout(withLineSeparators(text), font);
  layout.setTextOption(printTextOption(QTextOption::NoWrap));
  qreal width = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // With wrapping off only line separators end a line; the width just has to be larger than real
    // text needs.
    line.setLineWidth(1e6);
    width = std::max(width, line.naturalTextWidth());
  }
  layout.endLayout();
  return width;
}

// x and width bound the text itself; any padding at the sides has already been taken off.
struct CellSpec {
  qreal x = 0;
  qreal width = 0;
  Lines lines;
  QFont font;
  QColor colour;
  Qt::Alignment alignment = Qt::AlignLeft;
};

// Cells stand side by side and start at the same height. left and width serve the fill and the
// rule only, as each cell has its own x. A row split over pages gets its top and bottom padding on
// each part.
struct RowSpec {
  std::vector<CellSpec> cells;
  qreal padTop = 0;
  qreal padBottom = 0;
  qreal left = marginLeft;
  qreal width = contentWidth;
  std::optional<QColor> fill;
  bool ruleBelow = false;
};

// Holds references, so the document, letterhead and fonts must outlive it. One object serves one
// run: the pages are moved out at the end and the letterhead items would be gathered twice.
class Composer {
public:
  Composer(const PrintDocument &document, const Letterhead &letterhead, const PrintFonts &fonts)
      : m_document(document), m_letterhead(letterhead), m_fonts(fonts) {}

  DocumentLayout run() {
    // These two set m_bodyTop and m_bodyBottom, which newPage and fits rely on.
    layOutLetterhead();
    measureFooter();
    newPage();
    layOutInfoRows();
    for (const PrintTable &table : m_document.tables) layOutTable(table);
    layOutTotals();
    layOutNote();
    layOutSignatures();
    addFooters();
    return {m_document.title, QSizeF(pageWidth, pageHeight), std::move(m_pages)};
  }

private:
  QFont font(int size, bool bold) const { return printFont(m_fonts.families, size, bold); }

  // Asked for anew at each use, because newPage changes which page is last and may move the others
  // in memory.
  std::vector<PageItem> &items() { return m_pages.back().items; }

  // m_topY lies under a repeated table heading, so the first row below such a heading still counts
  // as being at the top.
  bool atTop() const { return m_y <= m_topY + epsilon; }
  bool fits(qreal height) const { return m_y + height <= m_bodyBottom + epsilon; }

  void newPage() {
    m_pages.emplace_back();
    // Every page starts with its own copy of the letterhead, so it is drawn before the page's
    // other items.
    items() = m_letterheadItems;
    m_y = m_topY = m_bodyTop;
  }

  // Leaves the gap above a block, or starts a new page when the block's first part does not fit
  // under it; at the top of a page the gap is dropped.
  void startBlock(qreal gap, qreal firstPart) {
    if (atTop()) return;
    // firstPart is what must not be parted from the block's start: a table's heading with its
    // first row, the whole totals box, or one line of the note.
    if (!fits(gap + std::min(firstPart, m_bodyBottom - m_bodyTop))) {
      newPage();
      return;
    }
    m_y += gap;
  }

  void addLines(std::vector<PageItem> &target, const CellSpec &cell, qreal top, int from, int to) {
    for (int k = from; k < to; ++k) {
      const qreal h = cell.lines.heights[std::size_t(k)];
      // An empty line draws nothing but still takes up its height.
      if (!cell.lines.texts[k].isEmpty())
        target.push_back(TextRun{QRectF(cell.x, top, cell.width, h), cell.lines.texts[k], cell.font,
                                 cell.colour, cell.alignment});
      top += h;
    }
  }

  // Height of what is left of the row from the given line of each cell on; the tallest remainder
  // decides. from needs one entry for each cell.
  qreal rowHeight(const RowSpec &row, const std::vector<int> &from) const {
    qreal h = 0;
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
      const Lines &lines = row.cells[i].lines;
      h = std::max(h, lines.height(from[i], lines.size()));
    }
    return row.padTop + h + row.padBottom;
  }

  void placeFragment(const RowSpec &row, const std::vector<int> &from, const std::vector<int> &to,
                     qreal height) {
    // The fill goes in before the texts, which would otherwise be painted over.
    if (row.fill) items().push_back(FilledRect{QRectF(row.left, m_y, row.width, height), *row.fill});
    for (std::size_t i = 0; i < row.cells.size(); ++i)
      addLines(items(), row.cells[i], m_y + row.padTop, from[i], to[i]);
    // Moved on before the rule is placed, so that the rule lies on the bottom edge. Its thickness
    // adds nothing to the row's height.
    m_y += height;
    if (row.ruleBelow)
      items().push_back(Rule{QLineF(row.left, m_y, row.left + row.width, m_y), 0.5, lightRule});
  }

  // Does not check for room; the caller must have made it, as startBlock does for headings and
  // totals.
  void placeWhole(const RowSpec &row) {
    std::vector<int> from(row.cells.size(), 0), to;
    for (const CellSpec &c : row.cells) to.push_back(c.lines.size());
    placeFragment(row, from, to, rowHeight(row, from));
  }

  // Places a row on this page, or on the next one when it does not fit here; a row taller than a
  // whole page is split between lines so that none of its text is lost.
  void placeRow(const RowSpec &row, const std::function<void()> &continuePage) {
    const std::size_t n = row.cells.size();
    // The first line of each cell not yet placed.
    std::vector<int> from(n, 0);
    // Turning the page gains room only if the row is not at the top already, so a row is split
    // only there.
    bool freshPage = atTop();
    for (;;) {
      const qreal h = rowHeight(row, from);
      if (fits(h)) {
        std::vector<int> to;
        for (const CellSpec &c : row.cells) to.push_back(c.lines.size());
        placeFragment(row, from, to, h);
        return;
      }
      if (freshPage) {
        // With 100 left, padding of 4 above and below and lines of 12, room is 92: seven lines go
        // here. The remaining three of a ten-line row then need 44 on the next page.
        const qreal room = m_bodyBottom - m_y - row.padTop - row.padBottom;
        std::vector<int> to(from);
        bool progress = false;
        // Each cell advances by its own line heights, so a short cell may be finished while its
        // neighbour runs on; its later parts are empty.
        for (std::size_t i = 0; i < n; ++i) {
          const Lines &lines = row.cells[i].lines;
          qreal used = 0;
          while (to[i] < lines.size() && used + lines.heights[std::size_t(to[i])] <= room + epsilon)
            used += lines.heights[std::size_t(to[i]++)];
          progress = progress || to[i] > from[i];
        }
        if (!progress) // not even one line fits: one line each anyway, so the flow always moves on
          for (std::size_t i = 0; i < n; ++i)
            if (to[i] < row.cells[i].lines.size()) ++to[i];
        qreal used = 0;
        for (std::size_t i = 0; i < n; ++i) used = std::max(used, row.cells[i].lines.height(from[i], to[i]));
        placeFragment(row, from, to, row.padTop + used + row.padBottom);
        from = to;
        // Lines forced in above can complete a row that did not fit; stopping here avoids a
        // further page with nothing of it.
        bool done = true;
        for (std::size_t i = 0; i < n; ++i) done = done && from[i] == row.cells[i].lines.size();
        if (done) return;
      }
      newPage();
      // For a table this repeats the heading and lowers m_topY beneath it.
      if (continuePage) continuePage();
      // Set outright, whatever height the heading took, so the next pass places something instead
      // of turning pages for ever.
      freshPage = true;
    }
  }

  void layOutLetterhead() {
    struct Entry {
      QString text;
      QFont font;
      QColor colour;
    };
    std::vector<Entry> right;
    if (!m_document.title.isEmpty()) right.push_back({m_document.title.toUpper(), font(13, true), accent});
    if (!m_document.number.isEmpty()) right.push_back({m_document.number, font(10, false), Qt::black});
    if (!m_document.dateText.isEmpty()) right.push_back({m_document.dateText, font(9, false), grey});
    std::vector<Entry> left;
    // The left column is never empty: a placeholder stands in for a missing business name.
    left.push_back({m_letterhead.business.isEmpty() ? QStringLiteral("Your business name") : m_letterhead.business,
                    font(16, true), Qt::black});
    if (!m_letterhead.address.isEmpty()) left.push_back({m_letterhead.address, font(9, false), grey});
    if (!m_letterhead.phone.isEmpty()) left.push_back({m_letterhead.phone, font(9, false), grey});

    qreal rightWidth = 0;
    for (const Entry &e : right) rightWidth = std::max(rightWidth, naturalWidth(e.text, e.font));
    // Rounded up so the widest entry does not wrap in the very width measured for it, and held to
    // half the page's text width; the left column gets what remains after the gap.
    rightWidth = std::min(std::ceil(rightWidth), contentWidth / 2);
    const qreal leftWidth = contentWidth - rightWidth - (right.empty() ? 0 : columnGap);

    auto column = [&](const std::vector<Entry> &entries, qreal x, qreal width, Qt::Alignment alignment) {
      qreal y = marginTop;
      for (const Entry &e : entries) {
        CellSpec cell{x, width, breakLines(e.text, e.font, width), e.font, e.colour, alignment};
        // Collected apart from the pages, as no page exists yet.
        addLines(m_letterheadItems, cell, y, 0, cell.lines.size());
        y += cell.lines.height();
      }
      return y;
    };
    const qreal leftBottom = column(left, marginLeft, leftWidth, Qt::AlignLeft);
    const qreal rightBottom = column(right, marginLeft + contentWidth - rightWidth, rightWidth, Qt::AlignRight);
    const qreal ruleTop = std::max(leftBottom, rightBottom) + 10;
    // A rule is centred on its line. If the lower column ends at 100, ruleTop is 110, the 2 thick
    // rule covers 110 to 112, and the body starts at 126.
    m_letterheadItems.push_back(
        Rule{QLineF(marginLeft, ruleTop + 1, marginLeft + contentWidth, ruleTop + 1), 2, accent});
    m_bodyTop = ruleTop + 2 + 14;
  }

  QString pageText(std::size_t page, std::size_t count) const {
    return QStringLiteral("Page %1 of %2").arg(page).arg(count);
  }

  // Fixes the height of the footer band before anything flows, though the page count is still
  // unknown.
  void measureFooter() {
    const QFont f = font(8, false);
    // Wide enough for any realistic page count; the footer note wraps beside it.
    m_pageTextWidth = std::ceil(naturalWidth(pageText(888, 888), f));
    m_footerLines = breakLines(m_letterhead.footer, f, contentWidth - m_pageTextWidth - columnGap);
    const qreal pageLine = breakLines(pageText(1, 1), f, m_pageTextWidth).height();
    // breakLines gives an empty footer one line too, and the page number's line sets the least
    // height, so the band never vanishes.
    m_footerHeight = std::max(m_footerLines.height(), pageLine);
    m_bodyBottom = pageHeight - marginBottom - m_footerHeight - footerGap;
  }

  // Runs after the flow because each page names the total. The note and the page number are each
  // centred vertically in the band.
  void addFooters() {
    const QFont f = font(8, false);
    const qreal top = pageHeight - marginBottom - m_footerHeight;
    const std::size_t count = m_pages.size();
    for (std::size_t i = 0; i < count; ++i) {
      auto &target = m_pages[i].items;
      if (!m_letterhead.footer.isEmpty()) {
        CellSpec note{marginLeft, contentWidth - m_pageTextWidth - columnGap, m_footerLines, f, grey, Qt::AlignLeft};
        addLines(target, note, top + (m_footerHeight - m_footerLines.height()) / 2, 0, m_footerLines.size());
      }
      const QString text = pageText(i + 1, count);
      // A text wider than the one measured beforehand widens its box to the left, keeping the
      // right edge on the margin.
      const qreal width = std::max(m_pageTextWidth, std::ceil(naturalWidth(text, f)));
      CellSpec page{marginLeft + contentWidth - width, width, breakLines(text, f, width), f, grey, Qt::AlignRight};
      addLines(target, page, top + (m_footerHeight - page.lines.height()) / 2, 0, 1);
    }
  }

  // Label and value wrap separately in one row, and the taller sets its height. No heading is
  // repeated when the rows run on to another page.
  void layOutInfoRows() {
    const QFont f = font(10, false);
    for (const auto &[label, value] : m_document.infoRows) {
      RowSpec row;
      row.padTop = row.padBottom = 2;
      row.cells.push_back({marginLeft, infoLabelWidth, breakLines(label, f, infoLabelWidth), f, grey, Qt::AlignLeft});
      const qreal valueWidth = contentWidth - infoLabelWidth;
      row.cells.push_back({marginLeft + infoLabelWidth, valueWidth, breakLines(value, f, valueWidth), f, Qt::black,
                           Qt::AlignLeft});
      placeRow(row, {});
    }
  }

  // Proportional to each column's widest content, filling the text width; columns are kept wide
  // enough to hold a few characters beside their padding.
  std::vector<qreal> columnWidths(const PrintTable &table, const QFont &headingFont, const QFont &bodyFont) const {
    const int n = int(table.headings.size());
    std::vector<qreal> natural(std::size_t(n), 0);
    auto widen = [&](const QStringList &cells, const QFont &f) {
      // The headings decide the number of columns; further cells in a row are ignored.
      for (int i = 0; i < n && i < cells.size(); ++i)
        natural[std::size_t(i)] = std::max(natural[std::size_t(i)], naturalWidth(cells[i], f));
    };
    widen(table.headings, headingFont);
    for (const QStringList &row : table.rows) widen(row, bodyFont);
    if (table.totalsRow) widen(*table.totalsRow, bodyFont);
    // Capped so that one very long text weighs no more than a full line when the width is shared
    // out.
    for (qreal &w : natural) w = std::min(w + 2 * cellPadX, contentWidth);

    std::vector<qreal> widths(std::size_t(n), 0);
    std::vector<bool> fixed(std::size_t(n), false);
    // Shares the width by weight, fixes columns that come out below the minimum, and shares the
    // rest again. For a width of 500 and natural widths of 480, 480 and 20, the third would get
    // about 10; it is fixed at 30 and the others get 235 each. Every repeat fixes at least one
    // more column, so the loop ends.
    for (;;) {
      qreal share = contentWidth, weight = 0;
      for (int i = 0; i < n; ++i) {
        if (fixed[std::size_t(i)]) share -= minimumColumnWidth;
        else weight += natural[std::size_t(i)];
      }
      bool changed = false;
      for (int i = 0; i < n; ++i) {
        if (fixed[std::size_t(i)]) {
          widths[std::size_t(i)] = minimumColumnWidth;
          continue;
        }
        widths[std::size_t(i)] = weight > 0 ? share * natural[std::size_t(i)] / weight : share;
        // With too many columns for the minimum, as 20 columns of 30 in a width of 500, none is
        // fixed and plain proportion stands.
        if (widths[std::size_t(i)] < minimumColumnWidth && share > minimumColumnWidth * n) {
          fixed[std::size_t(i)] = true;
          changed = true;
        }
      }
      if (!changed) return widths;
    }
  }

  RowSpec tableRow(const QStringList &texts, const PrintTable &table, const std::vector<qreal> &widths,
                   const QFont &f, const QColor &colour) const {
    RowSpec row;
    row.padTop = row.padBottom = cellPadY;
    qreal x = marginLeft;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      const qreal textWidth = std::max<qreal>(widths[i] - 2 * cellPadX, 1);
      const Qt::Alignment alignment = table.rightAligned.count(int(i)) ? Qt::AlignRight : Qt::AlignLeft;
      // value() gives an empty text past the end, so a short row still has a cell in every column,
      // as the line counters of placeRow and rowHeight expect.
      row.cells.push_back({x + cellPadX, textWidth, breakLines(texts.value(int(i)), f, textWidth), f, colour, alignment});
      x += widths[i];
    }
    return row;
  }

  void layOutTable(const PrintTable &table) {
    if (table.headings.isEmpty()) return;
    const QFont headingFont = font(9, true);
    const QFont bodyFont = font(9, false);
    const std::vector<qreal> widths = columnWidths(table, headingFont, bodyFont);

    RowSpec heading = tableRow(table.headings, table, widths, headingFont, Qt::white);
    heading.fill = accent;
    std::vector<RowSpec> rows;
    for (const QStringList &r : table.rows) rows.push_back(tableRow(r, table, widths, bodyFont, Qt::black));
    if (table.totalsRow) rows.push_back(tableRow(*table.totalsRow, table, widths, bodyFont, Qt::black));
    for (RowSpec &r : rows) r.ruleBelow = true;

    const std::vector<int> none(widths.size(), 0);
    const qreal headingHeight = rowHeight(heading, none);
    // Asks for room for the heading and the whole first row together, so a heading is not left
    // alone at the foot of a page.
    startBlock(tableGap, headingHeight + (rows.empty() ? 0 : rowHeight(rows.front(), none)));
    // Must be read before the heading moves m_y.
    const bool startsPage = atTop();
    placeWhole(heading);
    // The rows now count as starting at the top. Otherwise a first row taller than the page would
    // turn it and leave the heading there by itself.
    if (startsPage) m_topY = m_y;
    const auto repeatHeading = [&] {
      placeWhole(heading);
      m_topY = m_y;
    };
    for (const RowSpec &r : rows) placeRow(r, repeatHeading);
  }

  // The rows are measured before anything is placed, because the border is drawn first and needs
  // the full height. The box is kept in one piece.
  void layOutTotals() {
    if (m_document.totalsRows.empty()) return;
    const QFont labelFont = font(10, false);
    const QFont valueFont = font(10, true);
    const qreal inner = totalsBoxWidth - 2 * totalsPadding;
    const qreal left = marginLeft + contentWidth - totalsBoxWidth;
    std::vector<RowSpec> rows;
    qreal height = 2 * totalsPadding;
    for (const auto &[label, value] : m_document.totalsRows) {
      // Of the inner 224, a value may take 134.4 at most before it wraps. One 60 wide leaves 156
      // for its label after the gap of 8.
      const qreal valueWidth = std::min(std::ceil(naturalWidth(value, valueFont)), inner * 0.6);
      const qreal labelWidth = inner - valueWidth - 8;
      RowSpec row;
      row.padTop = row.padBottom = 2;
      row.cells.push_back({left + totalsPadding, labelWidth, breakLines(label, labelFont, labelWidth), labelFont,
                           Qt::black, Qt::AlignLeft});
      row.cells.push_back({left + totalsPadding + inner - valueWidth, valueWidth,
                           breakLines(value, valueFont, valueWidth), valueFont, Qt::black, Qt::AlignRight});
      height += rowHeight(row, {0, 0});
      rows.push_back(std::move(row));
    }
    startBlock(12, height);
    items().push_back(RoundedBox{QRectF(left, m_y, totalsBoxWidth, height), 4, 1, lightRule});
    // Kept because the rows leave m_y above the bottom padding; the next block has to start under
    // the border.
    const qreal bottom = m_y + height;
    m_y += totalsPadding;
    for (const RowSpec &row : rows) placeWhole(row);
    m_y = bottom;
  }

  void layOutNote() {
    if (m_document.note.isEmpty()) return;
    const QFont f = font(9, false);
    RowSpec row;
    row.cells.push_back({marginLeft, contentWidth, breakLines(m_document.note, f, contentWidth), f, grey, Qt::AlignLeft});
    // Only the first line is asked for here; placeRow then moves a note that does not fit whole,
    // or splits one taller than a page.
    startBlock(14, row.cells.front().lines.heights.front());
    placeRow(row, {});
  }

  void layOutSignatures() {
    const int n = int(m_document.signatureLabels.size());
    // Also keeps the division by n below from meeting zero.
    if (n == 0) return;
    const QFont f = font(9, false);
    // Many labels share the width rather than run off the page.
    const qreal width = std::min(signatureWidth, (contentWidth - (n - 1) * columnGap) / n);
    const qreal lineWidth = 0.7;
    std::vector<Lines> labels;
    qreal labelHeight = 0;
    for (const QString &label : m_document.signatureLabels) {
      labels.push_back(breakLines(label, f, width));
      labelHeight = std::max(labelHeight, labels.back().height());
    }
    // The tallest label counts, so the lines and all their labels stay on one page.
    startBlock(50, lineWidth + 4 + labelHeight);
    for (int i = 0; i < n; ++i) {
      // Spread from margin to margin: three labels 150 wide in a width of 500 start at 0, 175 and
      // 350 from the left. A single one stands at the left, which also avoids dividing by zero.
      const qreal x = n == 1 ? marginLeft : marginLeft + i * (contentWidth - width) / (n - 1);
      // Drawn half its thickness down, so its top edge is at m_y.
      items().push_back(Rule{QLineF(x, m_y + lineWidth / 2, x + width, m_y + lineWidth / 2), lineWidth, grey});
      CellSpec cell{x, width, labels[std::size_t(i)], f, grey, Qt::AlignHCenter};
      addLines(items(), cell, m_y + lineWidth + 4, 0, cell.lines.size());
    }
    m_y += lineWidth + 4 + labelHeight;
  }

  const PrintDocument &m_document;
  const Letterhead &m_letterhead;
  const PrintFonts &m_fonts;
  std::vector<LayoutPage> m_pages;
  std::vector<PageItem> m_letterheadItems;
  qreal m_bodyTop = 0;
  qreal m_bodyBottom = 0;
  qreal m_topY = 0; // where the flow starts on this page, under any repeated table heading
  qreal m_y = 0;
  qreal m_pageTextWidth = 0;
  qreal m_footerHeight = 0;
  Lines m_footerLines;
};

// A missing setting reads as an empty text, which the letterhead leaves out or, for the business
// name, replaces.
QString settingText(const RecordData &data, const char *key) {
  auto it = data.settings.find(key);
  return it == data.settings.end() ? QString() : QString::fromStdString(jsonAsText(*it));
}

} // namespace

Letterhead letterheadOf(const RecordData &data) {
  return {settingText(data, "business"), settingText(data, "address"), settingText(data, "phone"),
          settingText(data, "footer")};
}

DocumentLayout layoutDocument(const PrintDocument &document, const Letterhead &letterhead, const PrintFonts &fonts) {
  return Composer(document, letterhead, fonts).run();
}

DocumentLayout layoutDocument(const PrintDocument &document, const Letterhead &letterhead) {
  // The temporary fonts live until the whole call has returned, long enough for the reference
  // Composer keeps.
  return layoutDocument(document, letterhead, printFonts());
}

// In drawing order, one text for each laid-out line, with the letterhead first, the footer last
// and any isolate characters included.
QStringList pageTexts(const LayoutPage &page) {
  QStringList texts;
  for (const PageItem &item : page.items)
    if (auto run = std::get_if<TextRun>(&item)) texts << run->text;
  return texts;
}

std::vector<PrintGlyphs> drawnGlyphs(const TextRun &run) {
  QTextOption option = printTextOption(QTextOption::NoWrap);
  // Absolute, so that left stays left in a right-to-left text too, where Qt would otherwise mirror
  // it.
  option.setAlignment(run.alignment | Qt::AlignAbsolute);
  QTextLayout layout(run.text, run.font);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) {
    // Serves alignment only, as wrapping is off and the breaks were settled by breakLines. Glyph
    // positions come out relative to the box's top left corner, which the one drawing them must
    // add.
    line.setLineWidth(run.box.width());
    line.setPosition(QPointF(0, 0));
  }
  layout.endLayout();
  return printGlyphs(layout);
}

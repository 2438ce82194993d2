// The layout pass: pages, letterhead, footer, tables across pages, totals, note and signatures.

#include "print_layout.h"
#include "values.h"

#include <QTest>

#include <algorithm>

using namespace PrintStyle;

namespace {

// Right-hand edge of the text area. Right-aligned text, the table's heading fill, the totals box
// and the last signature line are all expected to end at this x.
constexpr qreal contentRight = pageWidth - marginRight;

// Copies the text runs in the order the page holds them. Tests that collect rows or wrapped lines
// rely on that order, and the copies stay valid after the layout they came from is gone.
std::vector<TextRun> runs(const LayoutPage &page) {
  std::vector<TextRun> out;
  for (const PageItem &item : page.items)
    if (auto run = std::get_if<TextRun>(&item)) out.push_back(*run);
  return out;
}

// The same walk for any kind of item. T has to be one of the alternatives of PageItem, otherwise
// std::get_if does not compile.
template <typename T> std::vector<T> itemsOf(const LayoutPage &page) {
  std::vector<T> out;
  for (const PageItem &item : page.items)
    if (auto x = std::get_if<T>(&item)) out.push_back(*x);
  return out;
}

// Matches the whole text exactly and returns the first hit, or null if there is none. The pointer
// refers into the vector passed in, so callers keep that vector in a named variable for as long as
// they use the result.
const TextRun *findRun(const std::vector<TextRun> &all, const QString &text) {
  auto it = std::find_if(all.begin(), all.end(), [&](const TextRun &r) { return r.text == text; });
  return it == all.end() ? nullptr : &*it;
}

// The accent rule under the letterhead: the body starts 14 pt below it.
qreal letterheadRuleBottom(const LayoutPage &page) {
  // A rule is described by its centre line, so half of the 2 pt width is added to reach its lower
  // edge. Colour and width together tell it from the light table rules and the grey signature
  // lines.
  for (const Rule &rule : itemsOf<Rule>(page))
    if (rule.colour == accent && rule.width == 2) return rule.line.y1() + 1;
  return -1;
}

// Where the page's footer begins: its topmost grey 8 pt text.
qreal footerTop(const LayoutPage &page) {
  // Starts from the bottom of the page and moves up to the highest matching run. Size 8 alone
  // identifies the footer, so body text printed at that size would be taken for it.
  qreal top = pageHeight;
  for (const TextRun &r : runs(page))
    if (r.font.pixelSize() == 8) top = std::min(top, r.box.top());
  return top;
}

// Builds numbered rows, so that a lost, doubled or misplaced one can be named. Row 45 reads "Part
// 45", "45", "45,000". Column numbers count from 0, so the quantity and the amount are
// right-aligned.
PrintTable longTable(int rows) {
  PrintTable table;
  table.headings = {QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Amount")};
  table.rightAligned = {1, 2};
  for (int i = 1; i <= rows; ++i)
    table.rows.push_back({QStringLiteral("Part %1").arg(i), QString::number(i), QStringLiteral("%1,000").arg(i)});
  return table;
}

} // namespace

// Each test fills a PrintDocument, runs layoutDocument and inspects the resulting page items;
// nothing is painted. Qt Test runs the private slots, and a slot whose name ends in _data supplies
// the rows for the slot it is named after.
class PrintLayoutTest : public QObject {
  Q_OBJECT

private slots:
  void titleOnlyIsOnePageWithLetterheadAndFooter() {
    PrintDocument doc;
    doc.title = QStringLiteral("Invoice");
    const DocumentLayout layout = layoutDocument(doc, {});
    QCOMPARE(layout.pages.size(), std::size_t(1));
    QCOMPARE(layout.title, QStringLiteral("Invoice"));
    // The comparison covers the order as well as the texts. With no business name a placeholder is
    // printed, and the title is upper-cased on the page while layout.title keeps its spelling.
    QCOMPARE(pageTexts(layout.pages[0]),
             (QStringList{QStringLiteral("Your business name"), QStringLiteral("INVOICE"), QStringLiteral("Page 1 of 1")}));
  }

  // The left and right columns list the texts expected on each side, from top to bottom. The rows
  // leave out different values, so a gap kept for an unset one would shift the lines below it.
  void letterhead_data() {
    QTest::addColumn<QString>("business");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("right");
    const QString me = QStringLiteral("Rafiq Motors");
    QTest::newRow("nothing set") << QString() << QString() << QString() << QString() << QString()
                                 << QStringList{QStringLiteral("Your business name")} << QStringList{QStringLiteral("INVOICE")};
    QTest::newRow("name only") << me << QString() << QString() << QStringLiteral("JC-0007") << QStringLiteral("05 Mar 2025")
                               << QStringList{me}
                               << QStringList{QStringLiteral("INVOICE"), QStringLiteral("JC-0007"), QStringLiteral("05 Mar 2025")};
    QTest::newRow("phone without address") << me << QString() << QStringLiteral("+92 300 1234567") << QString()
                                           << QStringLiteral("05 Mar 2025")
                                           << QStringList{me, QStringLiteral("+92 300 1234567")}
                                           << QStringList{QStringLiteral("INVOICE"), QStringLiteral("05 Mar 2025")};
    QTest::newRow("everything") << me << QStringLiteral("Plot 4, Mall Road") << QStringLiteral("042 111 222") << QStringLiteral("7")
                                << QString()
                                << QStringList{me, QStringLiteral("Plot 4, Mall Road"), QStringLiteral("042 111 222")}
                                << QStringList{QStringLiteral("INVOICE"), QStringLiteral("7")};
  }

  // Lines stack without gaps for unset values, and the accent rule sits 10 pt under the taller column.
  void letterhead() {
    QFETCH(QString, business);
    QFETCH(QString, address);
    QFETCH(QString, phone);
    QFETCH(QString, number);
    QFETCH(QString, dateText);
    QFETCH(QStringList, left);
    QFETCH(QStringList, right);
    PrintDocument doc;
    doc.title = QStringLiteral("Invoice");
    doc.number = number;
    doc.dateText = dateText;
    // The fourth letterhead value, the footer text, stays empty here. That leaves the page number
    // as the only text outside the two columns.
    const DocumentLayout layout = layoutDocument(doc, {business, address, phone, {}});
    const auto all = runs(layout.pages[0]);

    qreal bottom = 0;
    for (const auto &[texts, alignment] : {std::pair{left, Qt::AlignLeft}, std::pair{right, Qt::AlignRight}}) {
      // y is where the next line has to start. It begins at the top margin and moves to the bottom
      // of each run found, so with no address the phone number must start exactly where the
      // business name ends.
      qreal y = marginTop;
      for (const QString &text : texts) {
        const TextRun *run = findRun(all, text);
        QVERIFY2(run, qPrintable(text));
        QCOMPARE(run->box.top(), y);
        QCOMPARE(run->alignment, alignment);
        if (alignment == Qt::AlignLeft) QCOMPARE(run->box.left(), marginLeft);
        else QCOMPARE(run->box.right(), contentRight);
        y = run->box.bottom();
      }
      // Keeps the lower end of the two columns, because the rule has to clear whichever is taller.
      // With three texts on the left and two on the right, that may be either side, depending on
      // the line heights.
      bottom = std::max(bottom, y);
    }
    QCOMPARE(all.size(), std::size_t(left.size() + right.size() + 1)); // and the page text
    // The helper returns the lower edge of the rule, so the expected distance is the 10 pt gap
    // plus the rule's own 2 pt.
    QCOMPARE(letterheadRuleBottom(layout.pages[0]), bottom + 10 + 2);
  }

  // The text column is also the key by which the run is found, so it must match what is printed,
  // such as the upper-cased title. Alignments are stored as int because the values streamed into a
  // row must have the type declared for the column.
  void styles_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("alignment");
    const int l = Qt::AlignLeft, r = Qt::AlignRight;
    QTest::newRow("business") << "Rafiq Motors" << 16 << true << QColor(Qt::black) << l;
    QTest::newRow("address") << "Mall Road" << 9 << false << grey << l;
    QTest::newRow("title") << "INVOICE" << 13 << true << accent << r;
    QTest::newRow("number") << "JC-0007" << 10 << false << QColor(Qt::black) << r;
    QTest::newRow("date") << "05 Mar 2025" << 9 << false << grey << r;
    QTest::newRow("info label") << "Customer" << 10 << false << grey << l;
    QTest::newRow("info value") << "Imran Qureshi" << 10 << false << QColor(Qt::black) << l;
    QTest::newRow("heading") << "Item" << 9 << true << QColor(Qt::white) << l;
    QTest::newRow("right heading") << "Amount" << 9 << true << QColor(Qt::white) << r;
    QTest::newRow("cell") << "Oil filter" << 9 << false << QColor(Qt::black) << l;
    QTest::newRow("right cell") << "1,200" << 9 << false << QColor(Qt::black) << r;
    QTest::newRow("table totals") << "Sum" << 9 << false << QColor(Qt::black) << l;
    QTest::newRow("totals label") << "Balance" << 10 << false << QColor(Qt::black) << l;
    QTest::newRow("totals value") << "Rs 1,200" << 10 << true << QColor(Qt::black) << r;
    QTest::newRow("note") << "Next service due on 12 Mar 2026." << 9 << false << grey << l;
    QTest::newRow("signature") << "Workshop" << 9 << false << grey << int(Qt::AlignHCenter);
    QTest::newRow("footer") << "Thank you" << 8 << false << grey << l;
    QTest::newRow("page") << "Page 1 of 1" << 8 << false << grey << r;
  }

  // Lays out one document holding every kind of text named in the data rows, and checks a single
  // run per row. Only the first page is searched, hence the check that there is just one.
  void styles() {
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(bool, bold);
    QFETCH(QColor, colour);
    QFETCH(int, alignment);
    PrintDocument doc;
    doc.title = QStringLiteral("Invoice");
    doc.number = QStringLiteral("JC-0007");
    doc.dateText = QStringLiteral("05 Mar 2025");
    doc.infoRows = {{QStringLiteral("Customer"), QStringLiteral("Imran Qureshi")}};
    PrintTable table;
    table.headings = {QStringLiteral("Item"), QStringLiteral("Amount")};
    table.rightAligned = {1};
    table.rows = {{QStringLiteral("Oil filter"), QStringLiteral("1,200")}};
    table.totalsRow = QStringList{QStringLiteral("Sum"), QString()};
    doc.tables = {table};
    doc.totalsRows = {{QStringLiteral("Balance"), QStringLiteral("Rs 1,200")}};
    doc.note = QStringLiteral("Next service due on 12 Mar 2026.");
    // "Customer" is printed twice, as an info label and as a signature label. findRun returns the
    // first, which is the 10 pt info label, so the signature style is checked through "Workshop"
    // instead.
    doc.signatureLabels = {QStringLiteral("Customer"), QStringLiteral("Workshop")};
    const Letterhead head{QStringLiteral("Rafiq Motors"), QStringLiteral("Mall Road"), {}, QStringLiteral("Thank you")};
    const DocumentLayout layout = layoutDocument(doc, head);
    QCOMPARE(layout.pages.size(), std::size_t(1));
    const auto all = runs(layout.pages[0]);
    const TextRun *run = findRun(all, text);
    QVERIFY(run);
    QCOMPARE(run->font.pixelSize(), size);
    QCOMPARE(run->font.bold(), bold);
    QCOMPARE(run->colour, colour);
    QCOMPARE(int(run->alignment), alignment);
    // families() gives the list the font was asked for, not the font that finally draws each
    // glyph.
    QVERIFY(run->font.families().contains(QStringLiteral("Public Sans")));
  }

  // The body flows from 14 pt under the rule: info rows in a 120 pt label column, then the table.
  void infoRowsAndTableGeometry() {
    PrintDocument doc;
    doc.title = QStringLiteral("Job card");
    doc.infoRows = {{QStringLiteral("Customer"), QStringLiteral("Imran Qureshi")},
                    {QStringLiteral("Vehicle"), QStringLiteral("LEA-4512 · Toyota Corolla GLi")}};
    PrintTable table;
    table.headings = {QStringLiteral("Customer complaint"), QStringLiteral("Work to do")};
    table.rows = {{QStringLiteral("Brake noise at low speed when the car is cold"), QStringLiteral("Pads")}};
    doc.tables = {table};
    // The page is copied out, because the layout it belongs to is a temporary that ends with this
    // statement.
    const LayoutPage page = layoutDocument(doc, {}).pages[0];
    const auto all = runs(page);
    const qreal bodyTop = letterheadRuleBottom(page) + 14;

    const TextRun *customer = findRun(all, QStringLiteral("Customer"));
    const TextRun *name = findRun(all, QStringLiteral("Imran Qureshi"));
    // The text of an info row starts 2 pt below the top of the row. The 4 pt between two rows,
    // checked below, fits 2 pt of padding under one and 2 pt above the next.
    QCOMPARE(customer->box.top(), bodyTop + 2);
    QCOMPARE(customer->box.left(), marginLeft);
    QCOMPARE(name->box.left(), marginLeft + 120);
    QCOMPARE(name->box.right(), contentRight);
    const TextRun *vehicle = findRun(all, QStringLiteral("Vehicle"));
    QCOMPARE(vehicle->box.top(), customer->box.bottom() + 4);

    // The heading fill spans the text width; columns share it in proportion to their content.
    const auto fills = itemsOf<FilledRect>(page);
    QCOMPARE(fills.size(), std::size_t(1));
    QCOMPARE(fills[0].colour, accent);
    QCOMPARE(fills[0].rect.left(), marginLeft);
    QCOMPARE(fills[0].rect.right(), contentRight);
    const TextRun *complaint = findRun(all, QStringLiteral("Brake noise at low speed when the car is cold"));
    const TextRun *work = findRun(all, QStringLiteral("Work to do"));
    QVERIFY(complaint && work);
    QCOMPARE(complaint->box.left(), marginLeft + 5);
    // Cell text is inset by 5 pt at the sides and 4 pt at the top. The first row starts directly
    // at the lower edge of the heading fill, with no extra gap.
    QCOMPARE(complaint->box.top(), fills[0].rect.bottom() + 4);
    // The complaint is much longer than "Work to do", so its column takes more than half of the
    // width and pushes the second one past the middle. The 0.01 in the next check allows for
    // floating-point rounding.
    QVERIFY(work->box.left() > marginLeft + (contentRight - marginLeft) / 2);
    QVERIFY(work->box.right() <= contentRight - 5 + 0.01);

    // A light 0.5 pt rule under the row, nothing vertical.
    const auto rules = itemsOf<Rule>(page);
    const auto light = std::count_if(rules.begin(), rules.end(), [](const Rule &r) {
      return r.colour == lightRule && r.width == 0.5 && r.line.dy() == 0;
    });
    QCOMPARE(light, 1);
  }

  // A table longer than a page continues under a repeated heading; every row appears once, in order.
  void tableBreaksWithRepeatedHeading() {
    PrintDocument doc;
    doc.title = QStringLiteral("Parts used");
    // 45 rows are enough to need a second page but not a third. A change to row height, margins or
    // footer may call for another number here.
    doc.tables = {longTable(45)};
    const Letterhead head{{}, {}, {}, QStringLiteral("Thank you for your business")};
    const DocumentLayout layout = layoutDocument(doc, head);
    QCOMPARE(layout.pages.size(), std::size_t(2));

    QStringList parts;
    for (std::size_t p = 0; p < 2; ++p) {
      const LayoutPage &page = layout.pages[p];
      const auto all = runs(page);
      // p counts from 0 and printed page numbers from 1. The total of 2 has to be on the first
      // page too, although it is known only once the whole table has been placed.
      QVERIFY(findRun(all, QStringLiteral("Page %1 of 2").arg(p + 1)));
      QVERIFY(findRun(all, QStringLiteral("Thank you for your business")));
      QVERIFY(findRun(all, QStringLiteral("PARTS USED")));
      // The heading row opens the body of both pages.
      const TextRun *item = findRun(all, QStringLiteral("Item"));
      QVERIFY(item);
      // 14 pt from the letterhead rule to the body, then 4 pt of padding inside the heading cell.
      QCOMPARE(item->box.top(), letterheadRuleBottom(page) + 14 + 4);
      QCOMPARE(item->colour, QColor(Qt::white));
      QCOMPARE(findRun(all, QStringLiteral("Amount"))->alignment, Qt::AlignRight);
      QCOMPARE(itemsOf<FilledRect>(page).size(), std::size_t(1));
      for (const TextRun &r : all) {
        if (r.text.startsWith(QStringLiteral("Part "))) {
          // Rows from both pages go into one list in drawing order. Comparing it with the full
          // sequence at the end catches a row lost at the break, printed on both pages or moved.
          parts << r.text;
          // The body has to end at least 10 pt above the footer text.
          QVERIFY2(r.box.bottom() <= footerTop(page) - 10 + 0.01, qPrintable(r.text));
        }
      }
    }
    QStringList expected;
    for (int i = 1; i <= 45; ++i) expected << QStringLiteral("Part %1").arg(i);
    QCOMPARE(parts, expected);
  }

  // A row taller than a page is split between its lines, none lost, the heading repeated.
  void rowTallerThanAPageIsSplit() {
    QStringList lines;
    for (int i = 1; i <= 120; ++i) lines << QStringLiteral("Line %1").arg(i);
    PrintDocument doc;
    doc.title = QStringLiteral("Job card");
    PrintTable table;
    table.headings = {QStringLiteral("Customer complaint"), QStringLiteral("Work to do")};
    // The line breaks keep all 120 lines inside one cell, so the table has a single row and cannot
    // be continued by moving whole rows to the next page.
    table.rows = {{lines.join(QLatin1Char('\n')), QStringLiteral("Check")}};
    doc.tables = {table};
    const DocumentLayout layout = layoutDocument(doc, {});
    // The exact number of pages depends on the line height of the font, so only the fact of a
    // split is required.
    QVERIFY(layout.pages.size() >= 2);
    QStringList seen;
    for (const LayoutPage &page : layout.pages) {
      const auto all = runs(page);
      QVERIFY(findRun(all, QStringLiteral("Customer complaint")));
      for (const TextRun &r : all) {
        if (r.text.startsWith(QStringLiteral("Line "))) {
          seen << r.text;
          QVERIFY(r.box.bottom() <= footerTop(page) - 10 + 0.01);
        }
      }
    }
    QCOMPARE(seen, lines);
  }

  // Totals in a rounded box at the right edge, note under it, signatures spread across the width.
  void totalsNoteAndSignatures() {
    PrintDocument doc;
    doc.title = QStringLiteral("Invoice");
    PrintTable table;
    table.headings = {QStringLiteral("Item")};
    table.rows = {{QStringLiteral("Oil filter")}};
    doc.tables = {table};
    doc.totalsRows = {{QStringLiteral("Total"), QStringLiteral("Rs 13,500")},
                      {QStringLiteral("Balance"), QStringLiteral("Rs 0")}};
    doc.note = QStringLiteral("Next service due on 12 Mar 2026.");
    doc.signatureLabels = {QStringLiteral("Customer"), QStringLiteral("Service advisor"), QStringLiteral("Workshop")};
    const LayoutPage page = layoutDocument(doc, {}).pages[0];
    const auto all = runs(page);

    const auto rules = itemsOf<Rule>(page);
    // The table has one row, so the first light rule is the line beneath it, from which the
    // position of the box is measured. The box has the same border colour but is an item of its
    // own kind and not among the rules.
    const Rule tableRule = *std::find_if(rules.begin(), rules.end(), [](const Rule &r) { return r.colour == lightRule; });
    const auto boxes = itemsOf<RoundedBox>(page);
    QCOMPARE(boxes.size(), std::size_t(1));
    const RoundedBox box = boxes[0];
    QCOMPARE(box.rect.width(), 240.0);
    QCOMPARE(box.rect.right(), contentRight);
    QCOMPARE(box.rect.top(), tableRule.line.y1() + 12);
    QCOMPARE(box.radius, 4.0);
    QCOMPARE(box.borderWidth, 1.0);
    QCOMPARE(box.border, lightRule);
    const TextRun *total = findRun(all, QStringLiteral("Total"));
    const TextRun *value = findRun(all, QStringLiteral("Rs 13,500"));
    QCOMPARE(total->box.left(), box.rect.left() + 8);
    QCOMPARE(value->box.right(), box.rect.right() - 8);
    // 8 pt of padding inside the box and 2 pt above the text of the row, so the first total starts
    // 10 pt below the top of the box.
    QCOMPARE(total->box.top(), box.rect.top() + 8 + 2);
    QVERIFY(findRun(all, QStringLiteral("Balance"))->box.top() > total->box.bottom());

    const TextRun *note = findRun(all, QStringLiteral("Next service due on 12 Mar 2026."));
    QCOMPARE(note->box.top(), box.rect.bottom() + 14);

    std::vector<Rule> lines;
    // Grey rules are the signature lines. copy_if keeps their order, which the checks below expect
    // to run from left to right.
    std::copy_if(rules.begin(), rules.end(), std::back_inserter(lines), [](const Rule &r) { return r.colour == grey; });
    QCOMPARE(lines.size(), std::size_t(3));
    QCOMPARE(lines[0].line.x1(), marginLeft);
    QCOMPARE(lines[2].line.x2(), contentRight);
    // The outer lines touch the margins and the space left over is shared equally. With three
    // lines of 150 pt, each gap is half of the text width minus 450.
    QCOMPARE(lines[1].line.x1() - lines[0].line.x2(), lines[2].line.x1() - lines[1].line.x2());
    for (const Rule &line : lines) {
      QCOMPARE(line.line.dx(), 150.0);
      QCOMPARE(line.width, 0.7);
      // Half of the 0.7 pt width is taken off to get from the centre of the line to its upper
      // edge, which lies 50 pt under the note. For the label below, the same half is added to
      // reach the lower edge.
      QCOMPARE(line.line.y1() - 0.35, note->box.bottom() + 50);
    }
    const TextRun *advisor = findRun(all, QStringLiteral("Service advisor"));
    QCOMPARE(advisor->box.left(), lines[1].line.x1());
    QCOMPARE(advisor->box.top(), lines[1].line.y1() + 0.35 + 4);
  }

  // A value isolated in a line that wraps keeps its direction on every line: each line is laid out
  // on its own, so the isolate is closed where the line breaks and opened again after it, as the
  // right-to-left or left-to-right isolate it resolved to.
  void isolatedValueAcrossLines_data() {
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QChar>("reopened");
    const QString urdu = QStringLiteral("محمد حمزہ فاروقی صدیقی قریشی چوہدری راجپوت اعوان ملک بٹ شیخ خان مرزا");
    // U+2066 opens a left-to-right isolate and U+2067 a right-to-left one. Each name is long
    // enough to wrap in the value column, which is why the Urdu one is used twice.
    QTest::newRow("Latin") << QStringLiteral(
        "Muhammad Hamza Farooqi Siddiqui Qureshi Chaudhry Rajput Awan Malik Butt Sheikh Khan Mirza Baig")
                           << QChar(0x2066);
    QTest::newRow("Urdu") << urdu + QStringLiteral(" ") + urdu << QChar(0x2067);
    // Digits have no strong direction, so a first-strong isolate looks past "12" and takes its
    // direction from the first Urdu letter. The continued line must therefore open right to left.
    QTest::newRow("a number first, then Urdu") << QStringLiteral("12 ") + urdu + QStringLiteral(" ") + urdu << QChar(0x2067);
  }

  void isolatedValueAcrossLines() {
    QFETCH(QString, owner);
    QFETCH(QChar, reopened);
    PrintDocument doc;
    doc.title = QStringLiteral("Invoice");
    doc.infoRows = {{QStringLiteral("Customer"), joinIsolated({owner, QStringLiteral("+92 321 5550110")}, QStringLiteral(" · "))}};
    QStringList lines;
    // runs() returns copies, so the loop does not depend on the temporary layout. The left edge,
    // 120 pt in from the margin, picks out the lines of the value and skips the label.
    for (const TextRun &run : runs(layoutDocument(doc, {}).pages[0]))
      if (run.box.left() == marginLeft + 120) lines << run.text;
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join(QLatin1Char('|'))));
    // The first line keeps U+2068, which finds the direction from the text. Later lines need the
    // direction already settled, since the words after a break might lead to a different answer on
    // their own.
    QCOMPARE(lines[0].front(), QChar(0x2068));
    QCOMPARE(lines[1].front(), reopened);
    for (const QString &line : lines) {
      // Counts open isolates. A line with the end of the name and then the phone number goes 1, 0,
      // 1, 0. The count may not drop below zero or end above it, or an isolate would be unbalanced
      // on that line.
      int depth = 0;
      for (QChar c : line) {
        if (c.unicode() >= 0x2066 && c.unicode() <= 0x2068) ++depth;
        if (c.unicode() == 0x2069) QVERIFY2(--depth >= 0, qPrintable(line));
      }
      QVERIFY2(depth == 0, qPrintable(line));
    }
    QVERIFY(lines.back().endsWith(QStringLiteral("\u2068+92 321 5550110\u2069")));
  }

  // Report rows may be short or long; print tables take one cell per heading.
  void shortAndLongRows() {
    PrintDocument doc;
    doc.title = QStringLiteral("Report");
    PrintTable table;
    table.headings = {QStringLiteral("A"), QStringLiteral("B")};
    // One row has a cell too few and the other one too many for the two headings. The short row
    // still prints, and the third cell of the long one is dropped.
    table.rows = {{QStringLiteral("only")}, {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("beyond")}};
    doc.tables = {table};
    const QStringList texts = pageTexts(layoutDocument(doc, {}).pages[0]);
    QVERIFY(texts.contains(QStringLiteral("only")));
    QVERIFY(texts.contains(QStringLiteral("y")));
    QVERIFY(!texts.contains(QStringLiteral("beyond")));
  }
};

// Supplies main() with the application object that Qt needs before fonts can be used. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(PrintLayoutTest)
#include "print_layout_test.moc"

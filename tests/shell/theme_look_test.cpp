// The rules of the look that a change can break, checked on real widgets over the sample data:
// badges keep every word in every language, controls side by side share one height and centre,
// a detail page's values start level, the report table hugs its rows and columns, and the
// calendar takes the theme's colours in light and dark.

#include "run_task.h"
#include "gui_fixture.h"

#include "badge_chip.h"
#include "buttons.h"
#include "date_input.h"
#include "field_input.h"
#include "form_screen.h"
#include "language.h"
#include "language_table.h"
#include "list_rows.h"
#include "navigation_section.h"
#include "navigation_view.h"
#include "record_detail_screen.h"
#include "record_list_screen.h"
#include "report_view.h"
#include "shell_screen.h"
#include "theme.h"
#include "theme_style.h"
#include "translate.h"
#include "value_cell.h"
#include "workshop.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextCharFormat>
#include <QToolButton>

namespace {

// Makes texts comparable however they were wrapped: "Handed over," and "unpaid" on two lines equal
// the label written on one.
QString withoutSpaces(QString text) {
  text.remove(QRegularExpression(QStringLiteral("\\s")));
  return text;
}

// Every label a workshop badge can show: the job statuses, the unpaid hand-over and the
// vehicles' service reminders.
QStringList badgeLabels() {
  // The statuses are read from the workshop definition, so a status added there is checked without
  // a change here. The three labels appended below are not field options and have to be kept in
  // step by hand.
  QStringList labels;
  for (const FieldDefinition &field : workshopDefinition().tableByKey("jobs").fields)
    if (field.key == "status") labels = field.options;
  labels << QStringLiteral("Handed over, unpaid") << QStringLiteral("Service overdue")
         << QStringLiteral("Service due soon");
  return labels;
}

// Position of the section with this key, or -1 when there is none.
int sectionOf(ShellScreen &shell, const std::string &key) {
  for (std::size_t i = 0; i < shell.sections().size(); ++i)
    if (shell.sections()[i].key == key) return int(i);
  return -1;
}

// Finds the first job whose computed badge has this label, or null. The comparison uses the
// untranslated label, so callers pass English whichever language is loaded.
const Record *jobWithBadge(const RecordStore &store, const QString &label) {
  const TableDefinition &jobs = store.product().tableByKey("jobs");
  for (const Record &job : store.data().allRecords("jobs"))
    if (const auto badge = recordBadge(store.data(), jobs, job); badge && badge->label == label) return &job;
  return nullptr;
}

void settle() {
  // Several rounds, because handling one event can post others, such as a new layout after a
  // resize. The count is fixed, so this does not wait for timers.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Widgets side by side on one line of a row: equal height, one centre line.
void verifyOneLine(const QList<QWidget *> &controls) {
  // Checked first, since front() needs a non-empty list. A failure in here is recorded but leaves
  // only this helper; the calling test goes on.
  QVERIFY(!controls.isEmpty());
  const QWidget *first = controls.front();
  for (const QWidget *control : controls) {
    QVERIFY2(control->isVisible(), qPrintable(control->objectName()));
    QCOMPARE(control->height(), ThemeStyle::controlHeight);
    // Mapped to window coordinates, because the controls may have different parents and their own
    // positions could not be compared.
    QCOMPARE(control->mapTo(control->window(), control->rect().center()).y(),
             first->mapTo(first->window(), first->rect().center()).y());
  }
}

} // namespace

class ThemeLookTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { guifixture::prepareApplication(); }
  // Language and palette belong to the whole application. Resetting them after every test and data
  // row, failed ones included, keeps German texts or dark colours out of the next one.
  void cleanup() {
    loadLanguage(QStringLiteral("en"));
    qApp->setPalette(Theme::palette(false));
  }

  void badgeKeepsEveryWord_data() {
    QTest::addColumn<QString>("language");
    // The language code doubles as the row name, so a failure says which language broke.
    for (const LanguageEntry &entry : languageTable()) QTest::newRow(qPrintable(entry.code)) << entry.code;
  }
  void badgeKeepsEveryWord() {
    QFETCH(QString, language);
    loadLanguage(language);
    const QFont font = QApplication::font();
    for (const QString &label : badgeLabels()) {
      const QString text = translate(label);
      // Measures without building a widget, so all labels can be tried in all languages quickly.
      const BadgeChip::Fit fit = BadgeChip::fit(font, text);
      const QString shown = fit.lines.join(QLatin1Char(' '));
      QVERIFY2(fit.size.width() <= BadgeChip::maxWidth, qPrintable(text));
      QVERIFY2(fit.lines.size() <= 2, qPrintable(text));
      // U+2026 is the ellipsis, the mark of a shortened text.
      QVERIFY2(!shown.contains(QChar(0x2026)), qPrintable(text));
      // Catches words dropped without an ellipsis, which the check above would miss.
      QCOMPARE(withoutSpaces(shown), withoutSpaces(text));
    }
  }

  void longBadgeTakesTwoLinesOnTheDetailPage() {
    // Loaded before the window is built, so its texts are made in German from the start.
    loadLanguage(QStringLiteral("de"));
    guifixture::StoreWindow window(workshopDefinition(), QSize(1000, 700));
    runTask(window.store.loadSampleData());
    const Record *job = jobWithBadge(window.store, QStringLiteral("Handed over, unpaid"));
    QVERIFY(job);
    openRecordDetail(window.shell(), "jobs", job->id);
    settle();
    auto *chip = window.root.findChild<BadgeChipWidget *>(QStringLiteral("badge"));
    QVERIFY(chip);
    QCOMPARE(chip->label(), QStringLiteral("Übergeben, unbezahlt"));
    QVERIFY(chip->width() <= BadgeChip::maxWidth);
    // Measured with the chip's own font, as another font could break the lines elsewhere and give
    // a different height.
    const BadgeChip::Fit fit = BadgeChip::fit(chip->font(), chip->label());
    QCOMPARE(fit.lines.size(), 2);
    // The break falls between the words, after the comma, and not inside one.
    QCOMPARE(fit.lines.back(), QStringLiteral("unbezahlt"));
    QCOMPARE(chip->height(), fit.size.height());
    // A short label stays a one-line pill.
    QCOMPARE(BadgeChip::fit(chip->font(), QStringLiteral("Bereit")).lines.size(), 1);
  }

  void narrowRailLabelsKeepEveryWord_data() {
    QTest::addColumn<QString>("language");
    for (const LanguageEntry &entry : languageTable()) QTest::newRow(qPrintable(entry.code)) << entry.code;
  }
  void narrowRailLabelsKeepEveryWord() {
    QFETCH(QString, language);
    loadLanguage(language);
    guifixture::StoreWindow window(workshopDefinition(), QSize(1000, 700));
    settle();
    // narrowLabelLines measures with the font it is given, so the size and weight chosen here
    // decide where the labels break.
    const QFont font = Theme::sizedFont(QApplication::font(), 12, QFont::Bold);
    for (const NavigationSection &section : window.shell().sections()) {
      const QStringList lines = NavigationList::narrowLabelLines(font, section.label);
      QVERIFY2(lines.size() <= 2, qPrintable(section.label));
      QVERIFY2(!lines.join(QString()).contains(QChar(0x2026)), qPrintable(section.label));
      // Only lost or added characters fail here. A word divided over two lines still passes, as
      // the pieces are joined again before the comparison.
      QCOMPARE(withoutSpaces(lines.join(QString())), withoutSpaces(section.label));
    }
  }

  void listToolbarIsOneRowHeight_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("rightToLeft");
    QTest::newRow("wide") << 1440 << false;
    QTest::newRow("wide, right to left") << 1440 << true;
    QTest::newRow("narrow") << 1000 << false;
  }
  void listToolbarIsOneRowHeight() {
    QFETCH(int, width);
    QFETCH(bool, rightToLeft);
    guifixture::StoreWindow window(workshopDefinition(), QSize(width, 700));
    // Set on the root before the list opens, so the page is laid out mirrored from the beginning.
    if (rightToLeft) window.root.setLayoutDirection(Qt::RightToLeft);
    window.shell().openSection(sectionOf(window.shell(), "table:jobs"));
    settle();
    auto *list = qobject_cast<RecordListScreen *>(window.shell().currentPage());
    QVERIFY(list);
    // Looked up by object name, so renaming one of these controls means changing the name here
    // too.
    QList<QWidget *> controls{list->findChild<QLineEdit *>(QStringLiteral("search")),
                              list->findChild<QComboBox *>(QStringLiteral("filter")),
                              list->findChild<QPushButton *>(QStringLiteral("newRecord")),
                              list->findChild<QToolButton *>(QStringLiteral("more"))};
    verifyOneLine(controls);
  }

  void buttonsOfARowShareOneHeight() {
    guifixture::StoreWindow window(workshopDefinition(), QSize(1440, 900));
    runTask(window.store.loadSampleData());
    const Record *job = jobWithBadge(window.store, QStringLiteral("Ready for pickup"));
    QVERIFY(job);
    openRecordDetail(window.shell(), "jobs", job->id);
    settle();
    QList<QWidget *> buttons;
    // The search covers the whole window, so the name prefixes keep out buttons that are not part
    // of the record's actions, such as those of the toolbar or navigation.
    for (QPushButton *button : window.root.findChildren<QPushButton *>())
      if (button->objectName().startsWith(QStringLiteral("action:")) ||
          button->objectName().startsWith(QStringLiteral("print:")))
        buttons << button;
    QVERIFY(buttons.size() >= 3); // tonal actions and outlined print buttons side by side
    verifyOneLine(buttons);
    // Focus draws a firmer border without making the button any larger.
    QPushButton *first = qobject_cast<QPushButton *>(buttons.front());
    const QSize before = first->sizeHint();
    // A widget gets keyboard focus only in the active window; without this the focused look might
    // never be applied.
    window.root.activateWindow();
    first->setFocus(Qt::TabFocusReason);
    settle();
    first->setStyleSheet(first->styleSheet()); // sizes asked again under the focused look
    QCOMPARE(first->sizeHint().height(), before.height());
  }

  void valuesOfARowStartLevel_data() {
    QTest::addColumn<QString>("work");
    // A word-wrapped label asks for two lines for this on its own, though one line of the cell holds it.
    QTest::newRow("one line") << QStringLiteral("Oil, filter and inspection");
    QTest::newRow("three lines") << QStringLiteral("Replaced front brake pads and discs, bled the brake lines, road tested twice");
  }
  void valuesOfARowStartLevel() {
    QFETCH(QString, work);
    guifixture::StoreWindow window(workshopDefinition(), QSize(1440, 900));
    runTask(window.store.loadSampleData());
    // A copy, so the store sees the new text only through saveRecord.
    Record job = window.store.data().allRecords("jobs").front();
    job.values["work"] = work.toStdString();
    runTask(window.store.saveRecord(job));
    openRecordDetail(window.shell(), "jobs", job.id);
    settle();
    const QList<ValueCell *> cells = window.root.findChildren<ValueCell *>();
    // Guards the loop below, which would pass without checking anything if no cells were found.
    QVERIFY(cells.size() > 8);
    for (ValueCell *cell : cells) {
      // The test counts on the order within a cell's layout: caption first, value second.
      QWidget *caption = cell->layout()->itemAt(0)->widget();
      QWidget *value = cell->layout()->itemAt(1)->widget();
      // The caption at the top of its cell and the value right under it, whatever the row's height.
      QCOMPARE(caption->y(), 0);
      // bottom() is the last pixel row inside the caption. For a caption 16 high it is 15, so the
      // value may start at 19 at the latest, a gap of three pixels.
      QVERIFY(value->y() - caption->geometry().bottom() <= 4);
      // The cell is exactly as high as its contents need at its width. A cell stretched to match a
      // taller neighbour would fail.
      QCOMPARE(cell->height(), cell->layout()->totalHeightForWidth(cell->width()));
      QVERIFY(value->geometry().bottom() < cell->height());
    }
  }

  void reportTableHugsItsRowsAndColumns() {
    guifixture::StoreWindow window(workshopDefinition(), QSize(1440, 900));
    runTask(window.store.loadSampleData());
    ReportView *view = openReport(window.shell(), window.store.product().reports.front());
    settle();
    QTableView *table = view->table();
    QHeaderView *header = table->horizontalHeader();
    const int rows = table->model()->rowCount();
    // At least one data row besides the totals row, so the colour comparison at the end looks at
    // two different rows.
    QVERIFY(rows > 1);
    // A stretched last section would fill the leftover width and could not fit its contents.
    QVERIFY(!header->stretchLastSection());
    // Every column holds its widest text with room on both sides, and the last one is no wider
    // than its contents.
    for (int column = 0; column < table->model()->columnCount(); ++column) {
      // Starts from the heading, which can be wider than everything below it.
      int widest = QFontMetrics(header->font()).horizontalAdvance(
          table->model()->headerData(column, Qt::Horizontal).toString());
      for (int row = 0; row < rows; ++row) {
        const QModelIndex index = table->model()->index(row, column);
        QFont font = table->font();
        // A cell may bring its own font, and a bolder one needs more room than the table's font
        // suggests.
        if (const QVariant f = index.data(Qt::FontRole); f.isValid()) font = f.value<QFont>();
        widest = qMax(widest, QFontMetrics(font).horizontalAdvance(index.data().toString()));
      }
      // The padding counts on both sides: with a padding of 10, a text 60 wide needs a column of
      // at least 80.
      QVERIFY2(table->columnWidth(column) >= widest + 2 * ThemeStyle::cellPadding, qPrintable(QString::number(column)));
    }
    const int last = table->model()->columnCount() - 1;
    // The cast is needed because QTableView declares sizeHintForColumn protected while the base
    // class has it public. The call is virtual, so the table's own version still runs.
    QCOMPARE(table->columnWidth(last), qMax(static_cast<QAbstractItemView *>(table)->sizeHintForColumn(last), header->sectionSizeHint(last)));
    // The table ends with its last row and column: nothing framed below or beside them.
    QCOMPARE(table->viewport()->height(), table->verticalHeader()->length());
    QCOMPARE(table->viewport()->width(), header->length());
    QVERIFY(!table->verticalScrollBar()->isVisible());
    // The totals row stands apart from the rows above it.
    const QImage picture = table->viewport()->grab().toImage();
    const int x = 2;
    // Sampled close to the left edge and a little below the row's top, to meet the background and
    // not a letter. rowViewportPosition counts from the top of the viewport, the same origin as
    // the picture.
    const QColor dataRow = picture.pixelColor(x, table->rowViewportPosition(0) + 5);
    const QColor totalsRow = picture.pixelColor(x, table->rowViewportPosition(rows - 1) + 5);
    QVERIFY(dataRow != totalsRow);
  }

  void narrowPageScrollsTheReportSideways() {
    guifixture::StoreWindow window(workshopDefinition(), QSize(600, 900));
    runTask(window.store.loadSampleData());
    ReportView *view = openReport(window.shell(), window.store.product().reports.front());
    settle();
    QTableView *table = view->table();
    QVERIFY(table->horizontalScrollBar()->isVisible());
    // The bar below the rows, every row still in view.
    QVERIFY(!table->verticalScrollBar()->isVisible());
    // The sideways bar needs room of its own. Taken from the rows, it would leave the viewport
    // shorter than their total height and bring up the vertical bar as well.
    QCOMPARE(table->viewport()->height(), table->verticalHeader()->length());
  }

  void tallReportScrollsInsideThePage() {
    guifixture::StoreWindow window(workshopDefinition(), QSize(800, 600));
    // Loaded four times over, to give the report more rows than a window 600 high can show.
    for (int i = 0; i < 4; ++i) runTask(window.store.loadSampleData());
    ReportView *view = openReport(window.shell(), window.store.product().reports.front());
    settle();
    QTableView *table = view->table();
    QVERIFY(table->verticalScrollBar()->isVisible());
    // The table's rectangle in the coordinates of the report view, so that contains() compares
    // like with like.
    const QRect inPage(table->mapTo(view, QPoint(0, 0)), table->size());
    QVERIFY(view->rect().contains(inPage));
  }

  void calendarFollowsTheTheme_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void calendarFollowsTheTheme() {
    QFETCH(bool, dark);
    // Set before the window exists, so the form and its calendar are created under the palette
    // being tested.
    qApp->setPalette(Theme::palette(dark));
    guifixture::StoreWindow window(workshopDefinition(), QSize(1000, 700));
    // The result is kept until the test ends, and the form is examined while the editor is still
    // open.
    auto editing = openRecordEditor(window.shell(), window.store.newRecord(window.store.product().tableByKey("jobs")));
    settle();
    auto *form = qobject_cast<FormScreen *>(window.shell().openPages().back().data());
    QVERIFY(form);
    DateInput *date = nullptr;
    // Takes the first field that has a date input; for other kinds of field dateInput() gives
    // null.
    for (FieldInput *input : form->inputs())
      if (!date && input->dateInput()) date = input->dateInput();
    QVERIFY(date);
    date->openPicker();
    QCalendarWidget *calendar = date->picker();
    QVERIFY(calendar);
    const QPalette palette = calendar->palette();
    QCOMPARE(palette.color(QPalette::Base), Theme::palette(dark).color(QPalette::Base));
    // Weekends in the text colour like every other day, not the stock red.
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) {
      const QBrush foreground = calendar->weekdayTextFormat(day).foreground();
      // NoBrush means the format sets no colour of its own, so the day is drawn in the ordinary
      // text colour, which is just as good.
      QVERIFY(foreground.style() == Qt::NoBrush || foreground.color() == palette.color(QPalette::Text));
    }
    // The month bar is part of the page, not a band in the highlight colour.
    auto *bar = calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"));
    QVERIFY(bar);
    // Asks the bar which role it paints its background with, so the check holds whichever role the
    // theme uses.
    QCOMPARE(bar->palette().color(bar->backgroundRole()), palette.color(QPalette::Base));
    for (QToolButton *button : bar->findChildren<QToolButton *>())
      QCOMPARE(button->palette().color(QPalette::ButtonText), palette.color(QPalette::Text));
    // The picker has a window of its own, closed here so that it does not stay open into the next
    // row.
    date->picker()->window()->close();
  }
};

QTEST_MAIN(ThemeLookTest)
#include "theme_look_test.moc"

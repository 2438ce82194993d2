// Not a test: pictures of the main screens in one language and window size, to look at after a
// change of texts, fonts or layout (they are what a user sees, not what a test can check).
//
//   screen_tour OUT_DIR LANGUAGE WIDTHxHEIGHT [dark]
// writes OUT_DIR/<language>-<width>[-dark]-<screen>.png for the dashboard (and a focused tile),
// what two tiles open, the job-card list, a new job card's form (with its vehicle drop-down, its
// date picker and a choice drop-down open) and the question it asks when left with typing, a job
// card's page (and a handed-over one's), the payments, a mechanic's page and the question a
// refused delete asks, a vehicle's page, a report, the service reminders with a vehicle's "Send
// reminder" choices, the settings (with the reminder settings) and what was deleted lately, over
// the sample data; in the dark theme when asked.

#include "run_task.h"
#include "gui_fixture.h"
#include "language.h"
#include "language_menu_view.h"
#include "title_bar.h"
#include "record_detail_screen.h"
#include "report_view.h"
#include "settings_screen.h"
#include "trash_section.h"
#include "shell_screen.h"
#include "tile_grid.h"
#include "field_input.h"
#include "form_screen.h"
#include "date_input.h"
#include "theme.h"
#include "workshop.h"
#include "workshop_reminders.h"
#include "clock.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QPainter>
#include <QPushButton>
#include <QDialog>
#include <QLineEdit>
#include <QDir>
#include <QMenu>
#include <QScrollArea>
#include <QTemporaryFile>
#include <QTest>
#include <QToolButton>

#include <cstdio>

namespace {

void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(30);
  }
}

void shoot(QWidget &window, const QString &path, QWidget *popup = nullptr) {
  settle();
  QPixmap picture = window.grab();
  // A popup is a window of its own; it is drawn where it stands over the page.
  if (popup) {
    QPainter painter(&picture);
    painter.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), popup->grab());
  }
  if (!picture.save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}

int sectionOf(ShellScreen &shell, const std::string &key) {
  for (std::size_t i = 0; i < shell.sections().size(); ++i)
    if (shell.sections()[i].key == key) return int(i);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  // The offscreen screen is 800 by 600 unless told; popups would be pushed inside it, away from
  // the controls they open from in a larger window.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  QTemporaryFile screens;
  if (platform == "offscreen" && screens.open()) {
    screens.write(R"({"screens":[{"name":"tour","x":0,"y":0,"width":3840,"height":2160,"logicalDpi":96,"dpr":1}]})");
    screens.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
  }
  QApplication app(argc, argv);
  const bool dark = argc == 5 && QByteArray(argv[4]) == "dark";
  if (argc != 4 && !dark) {
    std::fprintf(stderr, "usage: screen_tour OUT_DIR LANGUAGE WIDTHxHEIGHT [dark]\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString language = QString::fromLatin1(argv[2]);
  const QStringList size = QString::fromLatin1(argv[3]).split(QLatin1Char('x'));
  const QSize windowSize(size.value(0).toInt(), size.value(1).toInt());
  QDir().mkpath(out);
  guifixture::prepareApplication();
  if (dark) qApp->setPalette(Theme::palette(true));
  loadLanguage(language);

  guifixture::StoreWindow window(workshopDefinition(), windowSize);
  runTask(window.store.loadSampleData());
  ShellScreen &shell = window.shell();
  const QString prefix = out + QLatin1Char('/') + language + QLatin1Char('-') + QString::number(windowSize.width()) +
                         (dark ? QStringLiteral("-dark-") : QStringLiteral("-"));

  shell.openSection(0);
  shoot(window.root, prefix + QStringLiteral("dashboard.png"));
  // A tile with the keyboard's focus, then what two tiles open: a filtered list and exact rows.
  if (auto *grid = shell.currentPage()->findChild<TileGrid *>()) {
    grid->tiles()[1]->setFocus(Qt::TabFocusReason);
    shoot(window.root, prefix + QStringLiteral("dashboard-tile-focus.png"));
    grid->tiles()[1]->click();
    shoot(window.root, prefix + QStringLiteral("ready-for-pickup.png"));
    shell.leavePage(shell.openPages().back());
    settle();
  }
  if (auto *grid = shell.currentPage()->findChild<TileGrid *>()) {
    grid->tiles()[4]->click();
    shoot(window.root, prefix + QStringLiteral("unpaid-balances.png"));
    shell.leavePage(shell.openPages().back());
    settle();
  }
  shell.openSection(sectionOf(shell, "table:jobs"));
  shoot(window.root, prefix + QStringLiteral("jobs.png"));

  const Record &job = window.store.data().allRecords("jobs").front();
  openRecordDetail(shell, "jobs", job.id);
  shoot(window.root, prefix + QStringLiteral("job.png"));

  shell.openSection(sectionOf(shell, "table:jobs"));
  const TableDefinition &jobs = window.store.product().tableByKey("jobs");
  auto editing = openRecordEditor(shell, window.store.newRecord(jobs, Json{{"promised", "2025-03-09"}}));
  shoot(window.root, prefix + QStringLiteral("job-form.png"));
  // The vehicle drop-down opened, ending in its new-record entry.
  if (auto *form = qobject_cast<FormScreen *>(shell.openPages().back().data()))
    if (FieldInput *vehicle = form->input("vehicle")) {
      vehicle->comboBox()->showPopup();
      settle();
      QWidget *list = vehicle->comboBox()->view()->window();
      QPixmap picture = window.root.grab();
      QPainter painter(&picture);
      painter.drawPixmap(window.root.mapFromGlobal(list->mapToGlobal(QPoint(0, 0))), list->grab());
      painter.end();
      picture.save(prefix + QStringLiteral("job-form-vehicles.png"));
      vehicle->comboBox()->hidePopup();
      settle();
    }
  if (auto *form = qobject_cast<FormScreen *>(shell.openPages().back().data())) {
    for (FieldInput *input : form->inputs())
      if (DateInput *date = input->dateInput()) {
        date->openPicker();
        shoot(window.root, prefix + QStringLiteral("date-picker.png"), date->picker()->window());
        date->picker()->window()->close();
        break;
      }
    for (FieldInput *input : form->inputs())
      if (QComboBox *combo = input->comboBox(); combo && input->field().type == FieldType::Choice) {
        if (auto *scroll = form->findChild<QScrollArea *>()) scroll->ensureWidgetVisible(combo);
        settle();
        combo->showPopup();
        shoot(window.root, prefix + QStringLiteral("drop-down.png"), combo->view()->window());
        combo->hidePopup();
        break;
      }
  }
  // The question a form holding typing asks before it goes.
  if (auto *form = qobject_cast<FormScreen *>(shell.openPages().back().data())) {
    for (FieldInput *input : form->inputs())
      if (input->lineEdit()) {
        QTest::keyClicks(input->lineEdit(), QStringLiteral("x"));
        break;
      }
    shell.leavePage(form);
    settle();
    if (auto *dialog = window.root.findChild<QDialog *>(QStringLiteral("discardDialog"))) {
      shoot(*dialog, prefix + QStringLiteral("discard.png"));
      dialog->accept();
      settle();
    }
  }

  shell.openSection(sectionOf(shell, "table:payments"));
  shoot(window.root, prefix + QStringLiteral("payments.png"));
  const Record &mechanic = window.store.data().allRecords("mechanics").front();
  openRecordDetail(shell, "mechanics", mechanic.id);
  shoot(window.root, prefix + QStringLiteral("mechanic.png"));
  // Deleting a mechanic named on job cards is refused with an offer to open the first of them.
  if (auto *page = qobject_cast<RecordDetailScreen *>(shell.openPages().back().data())) {
    if (auto *remove = page->findChild<QToolButton *>(QStringLiteral("deleteRecord"))) remove->click();
    settle();
    if (auto *dialog = window.root.findChild<QDialog *>(QStringLiteral("recordInUse"))) {
      shoot(*dialog, prefix + QStringLiteral("in-use.png"));
      dialog->reject();
      settle();
    }
  }
  const Record &vehicle = window.store.data().allRecords("vehicles").front();
  openRecordDetail(shell, "vehicles", vehicle.id);
  shoot(window.root, prefix + QStringLiteral("vehicle.png"));

  shell.openSection(sectionOf(shell, "reports"));
  openReport(shell, window.store.product().reports.front());
  shoot(window.root, prefix + QStringLiteral("report.png"));

  shell.openSection(sectionOf(shell, "reports"));
  for (const ReportDefinition &report : window.store.product().reports)
    if (!report.rowTable.empty()) openReport(shell, report);
  shoot(window.root, prefix + QStringLiteral("reminders.png"));
  const auto due = dueServices(window.store.data(), Clock::today());
  if (!due.empty()) {
    openRecordDetail(shell, "vehicles", due.front().vehicle->id);
    settle();
    if (auto *send = shell.openPages().back()->findChild<QPushButton *>(QStringLiteral("action:Send reminder"))) {
      send->click();
      settle();
      for (QMenu *choices : send->findChildren<QMenu *>()) {
        // The page with its menu: the menu is a window of its own, so it is drawn into the picture.
        QPixmap picture = window.root.grab();
        QPainter painter(&picture);
        painter.drawPixmap(window.root.mapFromGlobal(choices->pos()), choices->grab());
        painter.end();
        picture.save(prefix + QStringLiteral("vehicle-reminder.png"));
        choices->close();
      }
    }
  }

  shell.openSection(sectionOf(shell, "settings"));
  shoot(window.root, prefix + QStringLiteral("settings.png"));
  if (auto *reminder = shell.currentPage()->findChild<QLineEdit *>(QStringLiteral("reminder"))) {
    reminder->setFocus();
    shoot(window.root, prefix + QStringLiteral("settings-reminders.png"));
  }
  // Recently deleted, at the foot of the settings, after a vehicle and a part went.
  runTask(window.store.deleteRecord(window.store.data().allRecords("vehicles").front()));
  runTask(window.store.deleteRecord(window.store.data().allRecords("parts").back()));
  if (auto *settings = qobject_cast<SettingsScreen *>(shell.currentPage())) {
    settle();
    settings->scrollArea()->ensureWidgetVisible(settings->trashSection(), 0, 0);
    shoot(window.root, prefix + QStringLiteral("recently-deleted.png"));
  }

  // Last, as it changes the sample data: a job card handed over, showing the day it was.
  shell.openSection(sectionOf(shell, "table:jobs"));
  for (const Record &ready : window.store.data().allRecords("jobs"))
    if (ready.values.value("status", "") == "Ready for pickup") {
      openRecordDetail(shell, "jobs", ready.id);
      if (auto *handOver = shell.openPages().back()->findChild<QPushButton *>(QStringLiteral("action:Hand over"))) {
        handOver->click();
        shoot(window.root, prefix + QStringLiteral("job-handed-over.png"));
      }
      break;
    }

  LanguageMenuView *menu = shell.titleBar()->languageMenu();
  menu->openList();
  shoot(*menu->languageList(), prefix + QStringLiteral("language-menu.png"));
  return 0;
}

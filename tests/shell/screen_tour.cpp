// Not a test: pictures of the main screens in one language and window size, to look at after a
// change of texts, fonts or layout (they are what a user sees, not what a test can check).
//
//   screen_tour OUT_DIR LANGUAGE WIDTHxHEIGHT
// writes OUT_DIR/<language>-<width>-<screen>.png for the dashboard, the job-card list, a new
// job card's form and the question it asks when left with typing, a job card's page, the payments,
// a mechanic's page, a report, the service reminders with a vehicle's "Send reminder" choices and
// the settings, over the sample data.

#include "run_task.h"
#include "gui_fixture.h"
#include "language.h"
#include "language_menu_view.h"
#include "title_bar.h"
#include "record_detail_screen.h"
#include "report_view.h"
#include "shell_screen.h"
#include "field_input.h"
#include "form_screen.h"
#include "workshop.h"
#include "workshop_reminders.h"
#include "clock.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <cstdio>

namespace {

void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(30);
  }
}

void shoot(QWidget &window, const QString &path) {
  settle();
  if (!window.grab().save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}

int sectionOf(ShellScreen &shell, const std::string &key) {
  for (std::size_t i = 0; i < shell.sections().size(); ++i)
    if (shell.sections()[i].key == key) return int(i);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: screen_tour OUT_DIR LANGUAGE WIDTHxHEIGHT\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString language = QString::fromLatin1(argv[2]);
  const QStringList size = QString::fromLatin1(argv[3]).split(QLatin1Char('x'));
  const QSize windowSize(size.value(0).toInt(), size.value(1).toInt());
  QDir().mkpath(out);
  guifixture::prepareApplication();
  loadLanguage(language);

  guifixture::StoreWindow window(workshopDefinition(), windowSize);
  runTask(window.store.loadSampleData());
  ShellScreen &shell = window.shell();
  const QString prefix = out + QLatin1Char('/') + language + QLatin1Char('-') + QString::number(windowSize.width()) + QLatin1Char('-');

  shell.openSection(0);
  shoot(window.root, prefix + QStringLiteral("dashboard.png"));
  shell.openSection(sectionOf(shell, "table:jobs"));
  shoot(window.root, prefix + QStringLiteral("jobs.png"));

  const Record &job = window.store.data().allRecords("jobs").front();
  openRecordDetail(shell, "jobs", job.id);
  shoot(window.root, prefix + QStringLiteral("job.png"));

  shell.openSection(sectionOf(shell, "table:jobs"));
  auto editing = openRecordEditor(shell, window.store.newRecord(window.store.product().tableByKey("jobs")));
  shoot(window.root, prefix + QStringLiteral("job-form.png"));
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

  LanguageMenuView *menu = shell.titleBar()->languageMenu();
  menu->openList();
  shoot(*menu->languageList(), prefix + QStringLiteral("language-menu.png"));
  return 0;
}

// The screens over a generated data folder (bench_generate), on the offscreen platform: the time
// a user waits for what they asked to appear.
//   - choosing "Job cards" in the navigation until the list's first rows are painted;
//   - one keystroke in its search box until the filtered rows are painted;
//   - saving a job card from the editor (Ctrl+S) until the editor has closed, the list shows the
//     change and the dashboard's figures (tiles, chart, alerts) are current;
//   - opening the Service reminders report from its card until its table is painted.
//
//   bench_screens <folder>     (BENCH_REPEAT=n sets the repetitions)

#include "bench_common.h"

#include "fake_print_service.h"
#include "fake_save_file_service.h"
#include "form_screen.h"
#include "field_input.h"
#include "record_list_screen.h"
#include "record_list_view.h"
#include "record_store.h"
#include "report_view.h"
#include "root_view.h"
#include "run_task.h"
#include "task_runner.h"
#include "theme.h"
#include "workshop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

using bench::Row;
using bench::Samples;

namespace {

// Counts the paints of a widget, so a measurement can end at the first one after it began.
class PaintCounter : public QObject {
public:
  explicit PaintCounter(QWidget *watched) : QObject(watched) { watched->installEventFilter(this); }
  int paints = 0;

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Runs the event loop until the condition holds (or a generous limit passes). Objects deleted
// later go too, as they do in the program's own event loop (processEvents alone keeps them).
void until(const std::function<bool()> &done) {
  const auto start = bench::Clock::now();
  while (!done() && bench::msSince(start) < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

RecordListScreen *listScreen(ShellScreen &shell) { return qobject_cast<RecordListScreen *>(shell.currentPage()); }

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Theme::apply(app);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_screens <folder>\n");
    return 2;
  }
  const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  const int reps = bench::repetitionsFromEnv(11);
  std::printf("bench_screens: %s, %d repetitions\n", qPrintable(folder), reps);

  const ProductDefinition &product = workshopDefinition();
  RecordStore store(product, std::make_unique<DocumentStore>(QString::fromStdString(product.id), folder));
  runTask(store.load());
  FakePrintService print;
  FakeSaveFileService saveFile;
  RootView root(store, nullptr, ShellServices{&print, &saveFile});
  root.resize(1300, 800);
  root.show();
  until([&] { return root.shell() != nullptr; });
  ShellScreen &shell = *root.shell();
  const int jobsSection = 1;

  // Opening the section: a fresh screen each time, as choosing it in the rail makes one.
  Samples open;
  for (int i = 0; i < reps; ++i) {
    shell.openSection(0);
    QCoreApplication::processEvents();
    open.time([&] {
      shell.openSection(jobsSection);
      RecordListScreen *screen = listScreen(shell);
      auto *counter = new PaintCounter(screen->listView()->viewport());
      until([&] { return counter->paints > 0; });
    });
  }

  // One keystroke each: a registration typed letter by letter, then cleared.
  Samples keystroke;
  RecordListScreen *screen = listScreen(shell);
  const QString typed = QStringLiteral("LEA-45");
  for (int i = 0; i < reps; ++i) {
    screen->searchBox()->clear();
    QCoreApplication::processEvents();
    for (const QChar c : typed) {
      auto *counter = new PaintCounter(screen->listView()->viewport());
      keystroke.time([&] {
        QTest::keyClick(screen->searchBox(), c.toLatin1());
        until([&] { return counter->paints > 0; });
      });
      delete counter;
    }
  }
  screen->searchBox()->clear();
  QCoreApplication::processEvents();

  // Saving from the editor: the labour of one job card goes up by one each time.
  Samples save;
  const std::string jobId = store.data().allRecords("jobs").at(store.data().allRecords("jobs").size() / 2).id;
  std::size_t rowsShown = 0;
  for (int i = 0; i < reps; ++i) {
    const Record job = *store.data().findRecord("jobs", jobId);
    startDetached([](ShellContext &context, Record edited) -> QCoro::Task<void> {
      co_await openRecordEditor(context, std::move(edited));
    }(shell, job));
    until([&] { return !shell.openPages().empty(); });
    auto *form = qobject_cast<FormScreen *>(shell.openPages().back().data());
    QLineEdit *labour = form->input("labour")->lineEdit();
    labour->setText(QString::number(numericValue(job, "labour") + 1, 'f', 0));
    const quint64 revision = store.data().revision();
    save.time([&] {
      QTest::keyClick(labour, Qt::Key_S, Qt::ControlModifier);
      until([&] { return shell.openPages().empty() && store.data().revision() != revision; });
      QCoreApplication::processEvents(); // the list takes the change
      rowsShown = std::size_t(listScreen(shell)->model()->rowCount());
      const MoneyFormat money = store.moneyFormat();
      for (const auto &tile : product.dashboardTiles) (void)tile.value(store.data(), money);
      for (const auto &alert : product.dashboardAlerts) (void)alert.rows(store.data());
      if (product.dashboardChart) (void)product.dashboardChart->build(store.data(), today());
    });
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE")) std::printf("save %d: %.1f ms\n", i, save.ms.back());
  }
  std::printf("  %zu job cards listed\n", rowsShown);

  // Opening the longest report from its card until its table is painted.
  Samples report;
  int reportsSection = -1;
  for (std::size_t i = 0; i < shell.sections().size(); ++i)
    if (shell.sections()[i].key == "reports") reportsSection = int(i);
  int reportRows = 0;
  for (int i = 0; i < reps; ++i) {
    shell.openSection(0);
    shell.openSection(reportsSection);
    QCoreApplication::processEvents();
    auto *card = shell.currentPage()->findChild<QAbstractButton *>(QStringLiteral("report:Service reminders"));
    report.time([&] {
      QTest::mouseClick(card, Qt::LeftButton);
      auto *view = qobject_cast<ReportView *>(shell.openPages().empty() ? nullptr : shell.openPages().back().data());
      auto *counter = new PaintCounter(view->table()->viewport());
      until([&] { return counter->paints > 0; });
      reportRows = view->table()->model()->rowCount();
    });
  }
  shell.openSection(0);
  std::printf("  Service reminders: %d rows\n", reportRows);

  std::vector<Row> rows;
  rows.push_back({"Choose \"Job cards\" until its first rows are painted", open, "", nullptr, 0, 100});
  rows.push_back({"One search keystroke until the rows are painted", keystroke, "", nullptr, 0, 30});
  rows.push_back({"Save a job card from the editor until the list and dashboard figures are current", save, "", nullptr, 0, 100});
  rows.push_back({"Open the Service reminders report until its table is painted", report, "", nullptr, 0, 100});
  bench::printTable(rows, reps);
  return 0;
}

// Printing a document: the job handed to the print service, and the desktop's print preview.

#include "run_task.h"
#include "fake_save_file_service.h"
#include "fake_print_service.h"
#include "print_job.h"
#include "print_preview_view.h"
#include "record_data.h"

#include "poppler_tools.h"

#include <QApplication>
#include <QDialog>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Searches the dialog's whole widget tree and matches the label exactly, returning null when
// nothing fits. The tests use the result straight away, so the labels passed here must stay the
// same as the ones the dialog shows.
QPushButton *button(QDialog *dialog, const QString &text) {
  for (QPushButton *b : dialog->findChildren<QPushButton *>())
    if (b->text() == text) return b;
  return nullptr;
}

// Has no tables, so it fits on one page, which the page counts below rely on. Title and number
// together give the job name "Job card JC-0007".
PrintDocument jobCard() {
  PrintDocument doc;
  doc.title = QStringLiteral("Job card");
  doc.number = QStringLiteral("JC-0007");
  doc.infoRows = {{QStringLiteral("Customer"), QStringLiteral("Imran Qureshi")}};
  return doc;
}

} // namespace

class PrintJobTest : public QObject {
  Q_OBJECT

private slots:
  void jobName_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("title and number") << "Invoice" << "JC-0007" << "Invoice JC-0007";
    // An empty number must not leave the joining space at the end of the name.
    QTest::newRow("no number") << "Parts used" << "" << "Parts used";
    // Only the ends are trimmed: the title's trailing space, the joining space and the number's
    // leading space all stay, which makes three in the middle.
    QTest::newRow("spaces trimmed") << " Invoice " << " 7 " << "Invoice   7";
  }

  void jobName() {
    QFETCH(QString, title);
    QFETCH(QString, number);
    QFETCH(QString, expected);
    PrintDocument doc;
    doc.title = title;
    doc.number = number;
    QCOMPARE(printJobName(doc), expected);
  }

  // The letterhead is read from the settings when printing; the PDF is the composed document.
  void handsTheComposedDocumentToTheService() {
    RecordData data;
    data.settings = {{"business", "Rafiq Motors"}, {"phone", "042 111 222"}, {"footer", "Thank you"}};
    FakePrintService service;
    runTask(printDocument(data, jobCard(), service));
    QCOMPARE(service.jobs.size(), std::size_t(1));
    const PrintJob &job = service.jobs[0];
    QCOMPARE(job.name, QStringLiteral("Job card JC-0007"));
    QCOMPARE(job.pageCount, 1);
    QVERIFY(job.pdf.startsWith("%PDF-"));
    const QString text = poppler(QStringLiteral("pdftotext"), {}, job.pdf);
    // The title is expected in capitals because it is drawn that way, while the job name above
    // keeps the case it was given.
    for (const char *expected : {"Rafiq Motors", "042 111 222", "JOB CARD", "Imran Qureshi", "Thank you", "Page 1 of 1"})
      QVERIFY2(text.contains(QLatin1String(expected)), expected);
  }

  void paintsTheSamePagesOnAPrinter_data() {
    QTest::addColumn<QPageSize>("paper");
    // True when each word must also keep its coordinates; false when only the words and their
    // order are compared.
    QTest::addColumn<bool>("samePlaces");
    QTest::newRow("A4") << QPageSize(QPageSize::A4) << true;
    QTest::newRow("Letter, shrunk to fit") << QPageSize(QPageSize::Letter) << false;
  }

  // A printer at its own resolution gets the A4 pages from the paper's corner; on smaller paper
  // they shrink, and nothing is cut off.
  void paintsTheSamePagesOnAPrinter() {
    QFETCH(QPageSize, paper);
    QFETCH(bool, samePlaces);
    PrintDocument doc = jobCard();
    PrintTable table;
    table.headings = {QStringLiteral("Item"), QStringLiteral("Amount")};
    table.rightAligned = {1};
    for (int i = 1; i <= 45; ++i) table.rows.push_back({QStringLiteral("Part %1").arg(i), QString::number(i * 100)});
    doc.tables = {table};
    const PrintJob job = printJob(doc, {QStringLiteral("Rafiq Motors"), {}, {}, QStringLiteral("Thank you")});
    QCOMPARE(job.pageCount, 2);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("printed.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setFullPage(true);
    printer.setPageSize(paper);
    job.paint(printer);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray printed = file.readAll();
    QVERIFY(poppler(QStringLiteral("pdfinfo"), {}, printed).contains(QRegularExpression(QStringLiteral("Pages: +2\\n"))));

    // pdftotext leaves out whatever falls outside the paper. The printer's A4 is whole points
    // (595 × 842) and the composed page exact (595.28 × 841.89), so places agree to a fraction of one.
    const QList<PdfWord> expected = pdfWords(job.pdf);
    const QList<PdfWord> got = pdfWords(printed);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(std::any_of(expected.begin(), expected.end(), [](const PdfWord &w) { return w.text == QLatin1String("Thank"); }));
    for (qsizetype i = 0; i < expected.size(); ++i) {
      QCOMPARE(got[i].text, expected[i].text);
      if (!samePlaces) continue;
      const QRectF a = got[i].box, b = expected[i].box;
      const qreal off = std::max({qAbs(a.left() - b.left()), qAbs(a.top() - b.top()), qAbs(a.right() - b.right()),
                                  qAbs(a.bottom() - b.bottom())});
      QVERIFY2(off < 0.5, qPrintable(expected[i].text));
    }
  }

  // Save PDF offers the job's bytes under its name; a cancelled save leaves the preview open.
  void previewSavesPdf() {
    QWidget window;
    FakeSaveFileService files;
    files.cancel = true;
    PrintPreviewView view(&window, files);
    PrintJob job = printJob(jobCard(), {});
    auto task = view.print(job);
    QDialog *dialog = view.dialog();
    QVERIFY(dialog && dialog->isVisible());
    // Polled, because the preview may lay out its pages only once events run.
    QTRY_COMPARE(dialog->findChild<QPrintPreviewWidget *>()->pageCount(), 1);

    button(dialog, QStringLiteral("Save PDF"))->click();
    QTRY_COMPARE(files.offers.size(), std::size_t(1));
    QCOMPARE(files.offers[0].suggestedName, QStringLiteral("Job card JC-0007.pdf"));
    QCOMPARE(files.offers[0].bytes, job.pdf);
    // The enabled button shows that the cancelled save is over. A disabled button ignores click(),
    // so the second save must wait for this.
    QTRY_VERIFY(button(dialog, QStringLiteral("Save PDF"))->isEnabled());
    QVERIFY(!task.isReady());
    QVERIFY(dialog->isVisible());

    files.cancel = false;
    button(dialog, QStringLiteral("Save PDF"))->click();
    // The task was still pending after the cancelled save; a completed one finishes it.
    runTask(std::move(task));
    QCOMPARE(files.offers.size(), std::size_t(2));
    QTRY_VERIFY(!view.dialog());
  }

  // Cancelling the system's print dialog returns to the preview; closing it ends printing quietly.
  void cancellingIsSilent() {
    QWidget window;
    FakeSaveFileService files;
    PrintPreviewView view(&window, files);
    auto task = view.print(printJob(jobCard(), {}));
    QDialog *dialog = view.dialog();
    button(dialog, QStringLiteral("Print"))->click();
    QPrintDialog *printDialog = nullptr;
    // The search is repeated on each poll, since the print dialog may open only after the click
    // returns. The && keeps isVisible() from being called on null.
    QTRY_VERIFY((printDialog = dialog->findChild<QPrintDialog *>()) && printDialog->isVisible());
    printDialog->reject();
    QTRY_VERIFY(button(dialog, QStringLiteral("Print"))->isEnabled());
    QVERIFY(!task.isReady());

    button(dialog, QStringLiteral("Close"))->click();
    runTask(std::move(task));
    // Closing the preview must not offer a file to save.
    QVERIFY(files.offers.empty());
  }

  // The preview's window going away (its screen closed) ends printing instead of leaving it waiting.
  void parentClosedEndsPrinting() {
    // On the heap so that it can be deleted while the view and its pending task are still alive.
    auto *window = new QWidget;
    FakeSaveFileService files;
    PrintPreviewView view(window, files);
    auto task = view.print(printJob(jobCard(), {}));
    QVERIFY(view.dialog());
    delete window;
    runTask(std::move(task));
    QVERIFY(!view.dialog());
  }
};

QTEST_MAIN(PrintJobTest)
#include "print_job_test.moc"

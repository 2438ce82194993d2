// Documents benchmark over a generated data folder (bench_generate), side by side with Python in
// the same run (bench/python_baseline.py, started once and driven line by line so the two sides
// alternate repetition by repetition):
//   - a 10,000-row report table composed as a PDF, against ReportLab composing the same cells;
//   - a one-page invoice, against ReportLab composing the same content;
//   - CSV export of 200,000 rows, against Python's csv.writer writing the same rows.
// Both sides work in memory from the same prepared content (the document's texts, the rows'
// values) and embed the same TrueType fonts.
//
//   bench_documents <folder> [report|invoice|csv ...]   (BENCH_REPEAT=n; TORQUELL_PYTHON picks the
//                                                          interpreter)

#include "bench_common.h"
#include "python_worker.h"

#include "csv_export.h"
#include "print_layout.h"
#include "print_painter.h"
#include "record_store.h"
#include "report_printing.h"
#include "run_task.h"
#include "workshop.h"
#include "workshop_figures.h"
#include "workshop_print.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <set>
#include <stdexcept>
#include <unordered_map>

using bench::Row;
using bench::Samples;

namespace {

// The array is created explicitly so that an empty list goes out as [] and not as null.
// toStdString gives UTF-8, the encoding nlohmann::json needs when the finished document is dumped.
nlohmann::json texts(const QStringList &list) {
  nlohmann::json out = nlohmann::json::array();
  for (const QString &s : list) out.push_back(s.toStdString());
  return out;
}

// Keeps the order of the pairs by turning each into a two-element array, so a label and its value
// travel as ["label", "value"]. A JSON object would sort the labels and merge equal ones.
nlohmann::json pairs(const std::vector<std::pair<QString, QString>> &list) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto &[a, b] : list) out.push_back({a.toStdString(), b.toStdString()});
  return out;
}

// The document's texts exactly as the program lays them out, for the other side.
nlohmann::json documentJson(const PrintDocument &d, const Letterhead &head) {
  // Cells are texts by now, so strings cross over and no raw amounts. Empty arrays are made up
  // front here too, so that a document with no tables sends [] and not null.
  nlohmann::json tables = nlohmann::json::array();
  for (const PrintTable &t : d.tables) {
    nlohmann::json rows = nlohmann::json::array();
    for (const QStringList &r : t.rows) rows.push_back(texts(r));
    // A table without a totals row sends null for it, which can be told apart from a row of empty
    // texts. The right-aligned columns go as plain integers.
    tables.push_back({{"headings", texts(t.headings)},
                      {"rows", rows},
                      {"totalsRow", t.totalsRow ? texts(*t.totalsRow) : nlohmann::json()},
                      {"rightAligned", std::vector<int>(t.rightAligned.begin(), t.rightAligned.end())}});
  }
  // nlohmann::json reads a braced list as an object when every element is a pair that starts with
  // a string. An element of another shape would turn that level into an array and lose its keys.
  return {{"document",
           {{"title", d.title.toStdString()},
            {"number", d.number.toStdString()},
            {"dateText", d.dateText.toStdString()},
            {"infoRows", pairs(d.infoRows)},
            {"tables", tables},
            {"totalsRows", pairs(d.totalsRows)},
            {"note", d.note.toStdString()},
            {"signatureLabels", texts(d.signatureLabels)}}},
          {"letterhead",
           {{"business", head.business.toStdString()},
            {"address", head.address.toStdString()},
            {"phone", head.phone.toStdString()},
            {"footer", head.footer.toStdString()}}}};
}

// The file is closed when f goes out of scope, so its content is complete on disk before main
// sends the Python side a command that names it. A failed open or a short write throws, which
// keeps a truncated input from being measured.
void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) throw std::runtime_error("cannot write " + path.toStdString());
}

// The Python side, with its figures read off the answer line.
class Python {
public:
  // The zero defaults stand for a part that was not asked for on the command line, since its
  // answer is then not filled in.
  struct Answer {
    double ms = 0, cpu = 0;
    qint64 bytes = 0;
    int pages = 0;
  };

  // The script and the fonts folder are the arguments of one worker that lives as long as this
  // object. Later ask calls go to the same worker, so what the load commands read need not be sent
  // again for each repetition.
  Python(const QString &interpreter, const QString &script, const QString &fonts) : m_worker(interpreter, {script, fonts}) {}

  // Figures are read by position: words 1 to 4 are milliseconds, CPU time, bytes and pages, and
  // word 0 is passed over. Qt's number conversions give 0 for a text they cannot parse, so a
  // changed answer format shows up as zeros and not as an error.
  Answer ask(const QString &command) {
    const QStringList words = m_worker.ask(command, 5);
    return {words[1].toDouble(), words[2].toDouble(), words[3].toLongLong(), words[4].toInt()};
  }

private:
  bench::PythonWorker m_worker;
};

using bench::pythonInterpreter;

// Searches the raw bytes, so it relies on page dictionaries that are stored uncompressed and
// written with one space, as in "/Type /Page". It is used for our own PDFs; the page count of the
// other side comes from its answer line.
int countPages(const QByteArray &pdf) {
  int pages = 0;
  // The pattern is 11 bytes long, so at + 11 is the byte right after it. An "s" there means a page
  // tree node, /Type /Pages, which is not a page. With one such node and three page objects the
  // loop stops four times and returns 3.
  for (qsizetype at = pdf.indexOf("/Type /Page"); at >= 0; at = pdf.indexOf("/Type /Page", at + 1))
    if (pdf.mid(at + 11, 1) != "s") ++pages;
  return pages;
}

// Fonts are embedded when the file carries TrueType font programs of the family.
bool embedsPublicSans(const QByteArray &pdf) { return pdf.contains("/FontFile2") && pdf.contains("PublicSans"); }

} // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_documents <folder> [report|invoice|csv ...]\n");
    return 2;
  }
  const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  std::set<std::string> parts;
  for (int i = 2; i < argc; ++i) parts.insert(argv[i]);
  auto wanted = [&](const char *p) { return parts.empty() || parts.count(p) > 0; };
  const int reps = bench::repetitionsFromEnv(7);
  const QString script = QStringLiteral(TORQUELL_BENCH_DIR "/python_baseline.py");
  const QString fonts = QStringLiteral(TORQUELL_FONTS_DIR);
  std::printf("bench_documents: %s, %d repetitions, Python %s\n", qPrintable(folder), reps, qPrintable(pythonInterpreter()));

  const ProductDefinition &product = workshopDefinition();
  RecordStore store(product, std::make_unique<DocumentStore>(QString::fromStdString(product.id), folder));
  runTask(store.load());
  const RecordData &data = store.data();
  const MoneyFormat money = store.moneyFormat();
  const Letterhead head = letterheadOf(data);
  const auto &jobs = data.allRecords("jobs");
  if (jobs.size() < 10000) throw std::runtime_error("the folder needs at least 10,000 job cards");

  // A 10,000-row report in the sales report's columns, with its totals row.
  ReportResult report;
  report.headings = {"Date", "Job", "Vehicle", "Parts", "Labour", "Total", "Balance"};
  report.moneyColumns = {3, 4, 5, 6};
  double sums[4] = {};
  std::vector<std::vector<Cell>> csvRows;
  for (std::size_t i = 0; i < 10000; ++i) {
    const Record &job = jobs[i];
    const Record *vehicle = referencedRecord(data, job, "vehicle", "vehicles");
    const double values[4] = {partsTotal(job, data), numericValue(job, "labour"), jobTotal(job, data),
                              balanceDue(job, data)};
    std::vector<Cell> row{dateValue(job, "date").value_or(QDate()), textValue(job, "number"),
                          vehicle ? textValue(*vehicle, "reg") : QString()};
    for (int k = 0; k < 4; ++k) {
      row.emplace_back(values[k]);
      sums[k] += values[k];
    }
    report.rows.push_back(row);
  }
  report.totalsRow = std::vector<Cell>{QStringLiteral("Total"), QString(), QString(), sums[0], sums[1], sums[2], sums[3]};
  const ReportDefinition reportDefinition{QStringLiteral("Workshop sales"), QString(), {}};
  const PrintDocument reportDocument = reportPrintDocument(reportDefinition, report, money);

  // The invoice of a job card with several parts, labour, a discount and a next service date.
  const Record *invoiceJob = &jobs.back();
  {
    std::unordered_map<std::string, int> partCount;
    for (const auto &p : data.allRecords("parts"))
      if (const Json *j = valueOf(p, "job"); j && j->is_string()) ++partCount[j->get<std::string>()];
    for (const auto &j : jobs)
      if (partCount[j.id] >= 5 && numericValue(j, "discount") > 0 && dateValue(j, "nextservice")) invoiceJob = &j;
  }
  Samples invoiceBuild;
  PrintDocument invoice;
  for (int i = 0; i < reps; ++i) invoiceBuild.time([&] { invoice = invoiceDocument(*invoiceJob, data); });

  // 200,000 CSV rows: the report's rows over and over.
  const int csvCount = 200000;
  csvRows.reserve(csvCount);
  for (int i = 0; i < csvCount; ++i) csvRows.push_back(report.rows[std::size_t(i) % report.rows.size()]);
  nlohmann::json csvJson = {{"headings", texts(report.headings)}, {"rows", nlohmann::json::array()}};
  for (const auto &row : csvRows) {
    nlohmann::json r = nlohmann::json::array();
    r.push_back(isoDate(std::get<QDate>(row[0])).toStdString());
    r.push_back(std::get<QString>(row[1]).toStdString());
    r.push_back(std::get<QString>(row[2]).toStdString());
    for (int k = 3; k < 7; ++k) r.push_back(std::get<double>(row[std::size_t(k)]));
    csvJson["rows"].push_back(std::move(r));
  }

  QTemporaryDir work;
  if (qEnvironmentVariableIsSet("BENCH_KEEP")) work.setAutoRemove(false);
  const QString reportPath = work.filePath("report.json"), invoicePath = work.filePath("invoice.json"),
                csvPath = work.filePath("csv.json");
  writeFile(reportPath, QByteArray::fromStdString(documentJson(reportDocument, head).dump()));
  writeFile(invoicePath, QByteArray::fromStdString(documentJson(invoice, head).dump()));
  writeFile(csvPath, QByteArray::fromStdString(csvJson.dump()));

  Python python(pythonInterpreter(), script, fonts);
  python.ask("load-report " + reportPath);
  python.ask("load-invoice " + invoicePath);
  python.ask("load-csv " + csvPath);

  Samples reportOurs, reportPy, invoiceOurs, invoicePy, csvOurs, csvPy;
  QByteArray reportPdf, invoicePdf, csv;
  Python::Answer reportAnswer, invoiceAnswer, csvAnswer;
  auto py = [&](const char *command, Samples &samples, Python::Answer &answer) {
    answer = python.ask(QString::fromLatin1(command));
    samples.ms.push_back(answer.ms);
    samples.cpu.push_back(answer.cpu);
  };
  // One untimed round: fonts registered, caches warm on both sides.
  {
    Samples s;
    if (wanted("report")) {
      reportPdf = composePdf(reportDocument, head);
      py("report", s, reportAnswer);
    }
    if (wanted("invoice")) {
      invoicePdf = composePdf(invoice, head);
      py("invoice", s, invoiceAnswer);
    }
    if (wanted("csv")) {
      csv = csvBytes(report.headings, csvRows);
      py("csv", s, csvAnswer);
    }
  }
  // Each measurement in its own block of alternating repetitions.
  for (int i = 0; wanted("csv") && i < reps; ++i) {
    const bool oursFirst = i % 2 == 0;
    if (oursFirst) csvOurs.time([&] { csv = csvBytes(report.headings, csvRows); });
    py("csv", csvPy, csvAnswer);
    if (!oursFirst) csvOurs.time([&] { csv = csvBytes(report.headings, csvRows); });
  }
  for (int i = 0; wanted("invoice") && i < reps; ++i) {
    const bool oursFirst = i % 2 == 0;
    if (oursFirst) invoiceOurs.time([&] { invoicePdf = composePdf(invoice, head); });
    py("invoice", invoicePy, invoiceAnswer);
    if (!oursFirst) invoiceOurs.time([&] { invoicePdf = composePdf(invoice, head); });
  }
  for (int i = 0; wanted("report") && i < reps; ++i) {
    const bool oursFirst = i % 2 == 0;
    if (oursFirst) reportOurs.time([&] { reportPdf = composePdf(reportDocument, head); });
    py("report", reportPy, reportAnswer);
    if (!oursFirst) reportOurs.time([&] { reportPdf = composePdf(reportDocument, head); });
  }
  // The export again, each time right after composing the large PDF (untimed), as in a program
  // that has been printing: freeing the composition's large blocks changes how the allocator
  // serves the export's growing buffer.
  Samples csvAfterPdf, csvAfterPdfPy;
  for (int i = 0; wanted("report") && wanted("csv") && i < reps; ++i) {
    reportPdf = composePdf(reportDocument, head);
    csvAfterPdf.time([&] { csv = csvBytes(report.headings, csvRows); });
    py("csv", csvAfterPdfPy, csvAnswer);
  }

  // What each side made, for checking (kept with BENCH_KEEP=1).
  auto pythonFile = [&](const QString &command, const QString &name) {
    python.ask(command + QLatin1Char(' ') + work.filePath(name));
    QFile f(work.filePath(name));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  };
  if (wanted("report")) {
    writeFile(work.filePath("report-ours.pdf"), reportPdf);
    const QByteArray theirs = pythonFile("save-pdf report", "report-reportlab.pdf");
    std::printf("  report PDF: ours %d pages, %.2f MB, fonts embedded: %s; ReportLab %d pages, %.2f MB, fonts embedded: %s\n",
                countPages(reportPdf), reportPdf.size() / 1e6, embedsPublicSans(reportPdf) ? "yes" : "NO",
                reportAnswer.pages, theirs.size() / 1e6, embedsPublicSans(theirs) ? "yes" : "NO");
  }
  if (wanted("invoice")) {
    writeFile(work.filePath("invoice-ours.pdf"), invoicePdf);
    const QByteArray theirs = pythonFile("save-pdf invoice", "invoice-reportlab.pdf");
    std::printf("  invoice PDF (%zu table rows): ours %d page(s), %lld bytes, fonts embedded: %s; ReportLab %d page(s), "
                "%lld bytes, fonts embedded: %s\n",
                invoice.tables.empty() ? std::size_t(0) : invoice.tables.front().rows.size(), countPages(invoicePdf),
                qint64(invoicePdf.size()), embedsPublicSans(invoicePdf) ? "yes" : "NO", invoiceAnswer.pages,
                qint64(theirs.size()), embedsPublicSans(theirs) ? "yes" : "NO");
  }
  if (wanted("csv")) {
    writeFile(work.filePath("rows-ours.csv"), csv);
    const QByteArray theirs = pythonFile("save-csv", "rows-python.csv");
    std::printf("  CSV: %d rows, %.2f MB; the same bytes as Python's: %s\n", csvCount, csv.size() / 1e6,
                csv == theirs ? "yes" : "NO");
  }
  if (!work.autoRemove()) std::printf("  outputs kept in %s\n", qPrintable(work.path()));

  std::vector<Row> rows;
  if (wanted("report"))
    rows.push_back({"Report PDF, 10,000 rows (layout + compose)", reportOurs, "ReportLab, same cells", &reportPy, 1.0, 0});
  if (wanted("invoice")) {
    // A one-page document is printed far more often than a report: it should be clearly faster.
    rows.push_back({"Invoice PDF, one page (layout + compose)", invoiceOurs, "ReportLab, same content", &invoicePy, 0.8, 0});
    rows.push_back({"  invoice document built from the data (for reference)", invoiceBuild, "", nullptr, 0, 0});
  }
  Row csvRow{"CSV export, 200,000 rows (csvBytes)", csvOurs, "Python csv.writer, same rows", &csvPy, 2.0, 0};
  csvRow.higherIsBetter = true;
  if (wanted("csv")) rows.push_back(csvRow);
  Row csvAfterRow{"CSV export, 200,000 rows, right after the large PDF", csvAfterPdf, "Python csv.writer, same rows",
                  &csvAfterPdfPy, 2.0, 0};
  csvAfterRow.higherIsBetter = true;
  if (wanted("csv") && wanted("report")) rows.push_back(csvAfterRow);
  bench::printTable(rows, reps);
  return 0;
}

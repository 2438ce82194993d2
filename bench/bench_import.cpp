// Import benchmark: a generated CSV of 200,000 rows and 8 columns near the 15 MB file limit (UTF-8
// with a byte order mark, CR LF line ends, some quoted fields with commas, doubled quotes and line
// breaks, as a spreadsheet program saves them) read into an ImportSheet, beside pandas
// read_csv(dtype=str) reading the same bytes from memory in the same run (bench/pandas_baseline.py,
// started once and driven line by line so the two sides alternate repetition by repetition).
//
//   bench_import [file.csv]   (BENCH_REPEAT=n; TORQUELL_PYTHON picks the interpreter; a file name
//                              keeps the generated CSV there)

#include "bench_common.h"
#include "python_worker.h"

#include "csv_reader.h"
#include "import_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdint>
#include <stdexcept>

using bench::Row;
using bench::Samples;

namespace {

constexpr int dataRows = 200000;

// A fixed sequence, so every run reads the same file.
struct Random {
  std::uint32_t state = 20261216;
  std::uint32_t next(std::uint32_t below) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  }
};

QByteArray generateCsv() {
  static const char *const firstNames[] = {"Sam", "Priya", "José", "Anna", "Mehmet", "Chloé", "Tom", "Aisha", "Lukas", "Jürgen"};
  static const char *const lastNames[] = {"Lee", "Patel", "García", "Novak", "Yılmaz", "Byrne", "Okafor", "Müller"};
  static const char *const statuses[] = {"Open", "Waiting", "Done", "Delivered"};
  // As written to the file: quoted where a spreadsheet program quotes.
  static const char *const notes[] = {"", "", "", "Oil", "Brakes", "\"Tyres, rear\"", "\"Said \"\"now\"\"\"", "\"Noise\nrear\""};
  QByteArray out = "\xEF\xBB\xBFJob No,Date,Registration,Customer Name,Phone,Amount,Status,Notes\r\n";
  out.reserve(16 * 1024 * 1024);
  Random r;
  char line[256];
  for (int i = 1; i <= dataRows; ++i) {
    const char *first = firstNames[r.next(10)];
    const char *last = lastNames[r.next(8)];
    char name[64];
    if (r.next(4) == 0) std::snprintf(name, sizeof name, "\"%s, %s\"", last, first);
    else std::snprintf(name, sizeof name, "%s %s", first, last);
    const int n = std::snprintf(line, sizeof line, "JC-%06d,2026-%02u-%02u,%c%c%02u %c%c%c,%s,077009%05u,%u.%02u,%s,%s\r\n",
                                i, r.next(12) + 1, r.next(28) + 1, 'A' + r.next(26), 'A' + r.next(26), r.next(100),
                                'A' + r.next(26), 'A' + r.next(26), 'A' + r.next(26), name, r.next(100000),
                                r.next(3000), r.next(100), statuses[r.next(4)], notes[r.next(8)]);
    out.append(line, n);
  }
  return out;
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) throw std::runtime_error("cannot write " + path.toStdString());
}

// The Python side, with its figures read off the answer line.
class Python {
public:
  struct Answer {
    double ms = 0, cpu = 0;
    qint64 rows = 0, columns = 0, chars = 0;
  };

  Python(const QString &interpreter, const QString &script) : m_worker(interpreter, {script}) {}

  Answer ask(const QString &command) {
    const QStringList words = m_worker.ask(command, 6);
    return {words[1].toDouble(), words[2].toDouble(), words[3].toLongLong(), words[4].toLongLong(), words[5].toLongLong()};
  }

private:
  bench::PythonWorker m_worker;
};

using bench::pythonInterpreter;

qint64 cellChars(const ImportSheet &sheet) {
  qint64 n = 0;
  for (const QStringList &row : sheet.rows)
    for (const QString &cell : row) n += cell.size();
  return n;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int reps = bench::repetitionsFromEnv(7);
  QTemporaryDir work;
  const QString csvPath = argc > 1 ? QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()
                                   : work.filePath(QStringLiteral("jobs.csv"));
  const QByteArray csv = generateCsv();
  writeFile(csvPath, csv);
  std::printf("bench_import: %d repetitions, Python %s\n", reps, qPrintable(pythonInterpreter()));
  std::printf("  CSV: %d data rows, 8 columns, %lld bytes (limit 15,728,640)\n", dataRows, static_cast<long long>(csv.size()));
  if (csv.size() > 15 * 1024 * 1024) {
    std::fprintf(stderr, "bench_import: the generated file is over the import limit\n");
    return 1;
  }

  Python python(pythonInterpreter(), QStringLiteral(TORQUELL_BENCH_DIR "/pandas_baseline.py"));
  python.ask("load " + csvPath);

  Samples oursRead, oursSplit, pandas;
  Python::Answer answer;
  ImportSheet sheet;
  auto ours = [&] { sheet = readImportFile(QStringLiteral("jobs.csv"), csv); };
  // The previous result is freed before each timed read, on both sides.
  auto timeOurs = [&] {
    sheet = ImportSheet();
    oursRead.time(ours);
  };
  // One untimed round: allocator and caches warm on both sides.
  ours();
  answer = python.ask(QStringLiteral("read"));
  for (int i = 0; i < reps; ++i) {
    const bool oursFirst = i % 2 == 0;
    if (oursFirst) timeOurs();
    answer = python.ask(QStringLiteral("read"));
    pandas.ms.push_back(answer.ms);
    pandas.cpu.push_back(answer.cpu);
    if (!oursFirst) timeOurs();
  }
  SheetRows splitRows;
  for (int i = 0; i < reps; ++i) {
    splitRows = SheetRows();
    oursSplit.time([&] { splitRows = readDelimitedRows(csv); });
  }

  const qint64 chars = cellChars(sheet);
  const bool same = qint64(sheet.rows.size()) == answer.rows && sheet.columnKeys.size() == answer.columns &&
                    chars == answer.chars;
  std::printf("  ours: %zu rows, %lld columns, %lld characters; pandas: %lld rows, %lld columns, %lld characters: %s\n",
              sheet.rows.size(), static_cast<long long>(sheet.columnKeys.size()), static_cast<long long>(chars),
              static_cast<long long>(answer.rows), static_cast<long long>(answer.columns),
              static_cast<long long>(answer.chars), same ? "the same" : "DIFFERENT");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("  peak resident memory of this process: %.0f MB\n", usage.ru_maxrss / 1024.0);
  if (!same) return 1;

  Row read{"CSV import, 200,000 rows × 8 columns (readImportFile)", oursRead, "pandas read_csv(dtype=str), same bytes",
           &pandas, 1.0, 0};
  Row split{"  of which: decoding and splitting (readDelimitedRows)", oursSplit, "", nullptr, 0, 0};
  bench::printTable({read, split}, reps);
  return 0;
}

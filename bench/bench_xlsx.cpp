// Reading a workbook's first worksheet into rows, beside openpyxl in read-only mode and LibreOffice
// converting the same file to CSV. Each side runs as a child process per repetition, so its peak
// memory (wait4's ru_maxrss) is its own; the time is taken inside the process too, from the bytes
// in memory (ours) or the file name (openpyxl) to the rows.
//
//   bench_xlsx WORKBOOK            the comparison (BENCH_REPEAT repetitions, default 3)
//   bench_xlsx --once WORKBOOK     one read: "ms rows peakKiB", then the first data row
//   bench_xlsx --sheet WORKBOOK    the same through the import's reading of a file into a sheet

#include "bench_common.h"
#include "import_file.h"
#include "xlsx_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The result of one child process. wallMs runs from before fork until the child is reaped, so it
// includes program start and exit, and cpuMs adds user and system time. status is the raw wait
// status, not the exit code: 0 means a normal exit with 0, while exit code 127 shows up as 127 *
// 256 = 32512.
struct ChildRun {
  double wallMs = 0;
  double cpuMs = 0;
  long peakKiB = 0;
  int status = -1;
  std::string out;
};

// Runs a program, collecting its standard output and its own rusage.
ChildRun runChild(const std::vector<std::string> &argv, bool quiet = false) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::abort();
  const auto start = bench::Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The copy made by dup2 survives exec as standard output, so both original pipe ends can be
    // closed in the child below. Standard error stays shared with the parent unless quiet sends it
    // to /dev/null.
    dup2(pipeFds[1], 1);
    if (quiet) {
      FILE *null = std::fopen("/dev/null", "w");
      if (null) dup2(fileno(null), 2);
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and the stdio flush, so output
    // the parent had buffered before fork is not printed a second time by the child.
    _exit(127);
  }
  // The parent must drop its own write end: while any write end is open, read() below never
  // returns 0 and the loop would not end.
  close(pipeFds[1]);
  ChildRun run;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, std::size_t(n));
  close(pipeFds[0]);
  rusage usage{};
  // The pipe is drained before waiting. The other way round, a child that writes more than the
  // pipe holds would block on its write while the parent blocks on the child.
  wait4(pid, &run.status, 0, &usage);
  run.wallMs = bench::msSince(start);
  run.peakKiB = usage.ru_maxrss;
  // Both parts become milliseconds: 1 s and 250000 µs give 1000 + 250 = 1250.
  run.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return run;
}

// The child's side of the comparison. The file is read before the clock starts, so disk time
// counts only towards the whole process. A refused workbook still prints its line and exits with
// 0, with a count of 0 and the reason in place of the first row.
int once(const char *path, bool asSheet) {
  QFile file(QString::fromLocal8Bit(path));
  if (!file.open(QIODevice::ReadOnly)) return 2;
  const QByteArray bytes = file.readAll();
  file.close();
  const auto start = bench::Clock::now();
  std::size_t count = 0;
  QString first;
  try {
    if (asSheet) {
      const ImportSheet sheet = readImportFile(file.fileName(), bytes);
      count = sheet.rows.size() + 1; // and its header
      if (!sheet.rows.empty()) first = sheet.rows[0].join(u'|');
    } else {
      const SheetRows rows = readWorkbook(bytes);
      count = rows.size();
      if (rows.size() > 1) first = rows[1].join(u'|');
    }
  } catch (const ImportError &e) {
    first = QStringLiteral("refused: ") + e.message();
  }
  const double ms = bench::msSince(start);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // parse() reads exactly this layout, figures on the first line and the row on the second, so the
  // two must change together.
  std::printf("%.2f %zu %ld\n%s\n", ms, count, usage.ru_maxrss, qPrintable(first));
  return 0;
}

struct Parsed {
  double ms = 0;
  long rows = 0;
  long peak = 0;
  std::string first;
};

// From "12.50 3 20480" and a second line "A|B" come ms 12.5, rows 3, peak 20480 and first "A|B".
// Output without a line break leaves first empty, and figures that cannot be read keep their
// zeros.
Parsed parse(const std::string &out) {
  Parsed p;
  std::sscanf(out.c_str(), "%lf %ld %ld", &p.ms, &p.rows, &p.peak);
  const auto line = out.find('\n');
  if (line != std::string::npos) p.first = out.substr(line + 1, out.find('\n', line + 1) - line - 1);
  return p;
}

double medianLong(std::vector<long> v) {
  std::vector<double> d(v.begin(), v.end());
  return bench::medianOf(d);
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--once") == 0) return once(argv[2], false);
  if (argc == 3 && std::strcmp(argv[1], "--sheet") == 0) return once(argv[2], true);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_xlsx WORKBOOK\n");
    return 2;
  }
  const std::string workbook = argv[1];
  // The benchmark starts itself again with --once, so its own path is made absolute first.
  const std::string self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();
  const std::string python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? "/usr/bin/python3" : "python3";
  const std::string baseline = TORQUELL_BENCH_DIR "/xlsx_baseline.py";
  const int reps = bench::repetitionsFromEnv(3);
  const long fileKiB = long(QFileInfo(QString::fromStdString(workbook)).size() / 1024);
  std::printf("bench_xlsx: %s (%ld KiB), %d repetitions\n", workbook.c_str(), fileKiB, reps);

  QTemporaryDir work;
  // A profile inside the temporary folder keeps the conversion apart from the user's own
  // LibreOffice settings and from an instance that is already open.
  const std::string profile = "-env:UserInstallation=file://" + work.filePath(QStringLiteral("profile")).toStdString();
  const std::string outDir = work.filePath(QStringLiteral("csv")).toStdString();
  const bool haveSoffice = runChild({"sh", "-c", "command -v soffice"}).status == 0;

  bench::Samples ours, oursProcess, openpyxl, openpyxlProcess, soffice;
  std::vector<long> oursPeak, openpyxlPeak, sofficePeak;
  Parsed oursLast, theirsLast;
  long csvLines = 0;
  // The sides take turns within each repetition, so a slow spell of the machine falls on all of
  // them rather than on one.
  for (int i = 0; i < reps; ++i) {
    const ChildRun a = runChild({self, "--once", workbook});
    oursLast = parse(a.out);
    ours.add(oursLast.ms);
    oursProcess.add(a.wallMs);
    oursProcess.cpu.push_back(a.cpuMs);
    oursPeak.push_back(a.peakKiB);

    const ChildRun b = runChild({python, baseline, workbook});
    theirsLast = parse(b.out);
    openpyxl.add(theirsLast.ms);
    openpyxlProcess.add(b.wallMs);
    openpyxlProcess.cpu.push_back(b.cpuMs);
    openpyxlPeak.push_back(b.peakKiB);

    if (haveSoffice) {
      const ChildRun c = runChild({"soffice", profile, "--headless", "--convert-to", "csv", "--outdir", outDir, workbook}, true);
      // LibreOffice reports no time of its own, so only its whole process is measured.
      soffice.add(c.wallMs);
      soffice.cpu.push_back(c.cpuMs);
      sofficePeak.push_back(c.peakKiB);
      // The converter names its output after the workbook without the last suffix: stock.v2.xlsx
      // becomes stock.v2.csv.
      QFile csv(QString::fromStdString(outDir + "/" + QFileInfo(QString::fromStdString(workbook)).completeBaseName().toStdString() + ".csv"));
      // This counts line breaks, not records: a cell whose text holds a line break adds one more.
      if (csv.open(QIODevice::ReadOnly)) csvLines = csv.readAll().count('\n');
    }
  }

  std::printf("rows: ours %ld, openpyxl %ld, LibreOffice CSV lines %ld\n", oursLast.rows, theirsLast.rows, csvLines);
  std::printf("first data row: ours     %s\n                openpyxl %s\n", oursLast.first.c_str(), theirsLast.first.c_str());
  if (oursLast.rows != theirsLast.rows) std::printf("**the row counts differ**\n");

  std::vector<bench::Row> table;
  table.push_back({"Bytes to rows (readWorkbook), in process", ours, "openpyxl read-only, load to lists", &openpyxl, 0.2});
  table.push_back({"Whole process: start, read the file, rows", oursProcess, "python3 + openpyxl, whole process", &openpyxlProcess, 0.2});
  if (haveSoffice) table.push_back({"Whole process (for reference)", oursProcess, "soffice --headless --convert-to csv", &soffice});
  bench::printTable(table, reps);

  std::printf("| Peak resident memory (median, MiB) | Ours | openpyxl | LibreOffice | File | Ours / file | Target | Met |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---|---|\n");
  // The samples are in KiB and the table in MiB. With a target of ten times the file, a 5 MiB
  // workbook allows a median peak of 50 MiB.
  const double ourPeak = medianLong(oursPeak) / 1024, file = double(fileKiB) / 1024;
  std::printf("| whole process | %.1f | %.1f | %.1f | %.1f | %.1f × | ≤ 10 × | %s |\n\n", ourPeak,
              medianLong(openpyxlPeak) / 1024, haveSoffice ? medianLong(sofficePeak) / 1024 : 0.0, file,
              ourPeak / file, ourPeak <= 10 * file ? "yes" : "**no**");
  return 0;
}

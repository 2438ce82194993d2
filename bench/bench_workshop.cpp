// Workshop figures benchmark over a generated data folder (bench_generate): one dashboard build
// (every tile's value and every alert's rows) and each of the four reports, side by side with
// SQLite computing the same figures from the same data in an in-memory database (ids as primary
// keys, indexes on parts.job and payments.job). Only the queries are timed, never the loading;
// SQLite's statements are prepared once beforehand.
//
// Our figures rest on an index of the job cards that follows each change of the data. "after a
// change" saves one job card through the store (not timed) before each run, as the dashboard sees
// it after every save; "unchanged data" reuses the index, as when a report is opened right after
// the dashboard.
//
//   bench_workshop <folder>     (BENCH_REPEAT=n sets the repetitions)

#include "bench_common.h"

#include "record_store.h"
#include "run_task.h"
#include "values.h"
#include "workshop.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

using bench::Row;
using bench::Samples;

namespace {

// Plain JSON for loading SQLite; the store's own types are not needed there.
nlohmann::json readDocument(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

class Db {
public:
  Db() {
    if (sqlite3_open(":memory:", &m_db) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
  }
  ~Db() {
    for (auto *s : m_statements) sqlite3_finalize(s);
    sqlite3_close(m_db);
  }
  void exec(const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("sqlite: " + message + " in " + sql);
    }
  }
  sqlite3_stmt *prepare(const char *sql) {
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(m_db) + " in " + sql);
    m_statements.push_back(s);
    return s;
  }

private:
  sqlite3 *m_db = nullptr;
  std::vector<sqlite3_stmt *> m_statements;
};

void bindValue(sqlite3_stmt *s, int column, const nlohmann::json *v) {
  if (!v || v->is_null()) sqlite3_bind_null(s, column);
  else if (v->is_number()) sqlite3_bind_double(s, column, v->get<double>());
  else if (v->is_string()) sqlite3_bind_text(s, column, v->get_ref<const std::string &>().c_str(), -1, SQLITE_TRANSIENT);
  else sqlite3_bind_text(s, column, v->dump().c_str(), -1, SQLITE_TRANSIENT);
}

void loadTable(Db &db, const std::string &folder, const char *table, std::initializer_list<const char *> columns) {
  std::string sql = std::string("INSERT INTO ") + table + " VALUES (?";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += ",?";
  sql += ")";
  sqlite3_stmt *insert = db.prepare(sql.c_str());
  const nlohmann::json rows = readDocument(folder + "/" + table + ".json.json");
  for (const auto &row : rows) {
    bindValue(insert, 1, row.contains("id") ? &row["id"] : nullptr);
    int c = 2;
    for (const char *name : columns) bindValue(insert, c++, row.contains(name) ? &row[name] : nullptr);
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("sqlite insert failed");
    sqlite3_reset(insert);
  }
}

// The stored order is the insertion order, so rowid orders like the store.
void loadDatabase(Db &db, const std::string &folder) {
  db.exec("CREATE TABLE jobs(id TEXT PRIMARY KEY, vehicle TEXT, date TEXT, odo REAL, mechanic TEXT, labour REAL,"
          " discount REAL, promised TEXT, nextservice TEXT, status TEXT, number TEXT);"
          "CREATE TABLE vehicles(id TEXT PRIMARY KEY, reg TEXT, model TEXT, owner TEXT, phone TEXT);"
          "CREATE TABLE mechanics(id TEXT PRIMARY KEY, name TEXT, commission REAL);"
          "CREATE TABLE parts(id TEXT PRIMARY KEY, job TEXT, item TEXT, qty REAL, price REAL);"
          "CREATE TABLE payments(id TEXT PRIMARY KEY, job TEXT, date TEXT, amount REAL, method TEXT);");
  db.exec("BEGIN");
  loadTable(db, folder, "jobs", {"vehicle", "date", "odo", "mechanic", "labour", "discount", "promised", "nextservice",
                                 "status", "number"});
  loadTable(db, folder, "vehicles", {"reg", "model", "owner", "phone"});
  loadTable(db, folder, "mechanics", {"name", "commission"});
  loadTable(db, folder, "parts", {"job", "item", "qty", "price"});
  loadTable(db, folder, "payments", {"job", "date", "amount", "method"});
  db.exec("COMMIT");
  db.exec("CREATE INDEX parts_job ON parts(job); CREATE INDEX payments_job ON payments(job); ANALYZE;");
}

// The same figures in SQL. ?1 is today and ?2 the first of the last 30 days, both yyyy-MM-dd;
// the stored dates are well-formed, so comparing their texts compares the dates.
const char *const partsOf = "(SELECT total(p.qty * p.price) FROM parts p WHERE p.job = j.id)";
const char *const paidOf = "(SELECT total(y.amount) FROM payments y WHERE y.job = j.id)";

std::string balanceOf() {
  return std::string("(") + partsOf + " + coalesce(j.labour, 0) - coalesce(j.discount, 0) - " + paidOf + ")";
}

struct SqlFigures {
  std::vector<sqlite3_stmt *> tiles, alerts;
  sqlite3_stmt *sales = nullptr, *mechanics = nullptr, *reminders = nullptr, *parts = nullptr;

  explicit SqlFigures(Db &db) {
    const std::string balance = balanceOf();
    tiles.push_back(db.prepare("SELECT count(*) FROM jobs WHERE coalesce(status, '') NOT IN ('Handed over', 'Cancelled')"));
    tiles.push_back(db.prepare("SELECT count(*) FROM jobs WHERE status = 'Ready for pickup'"));
    tiles.push_back(db.prepare((std::string("SELECT total(") + partsOf +
                                " + coalesce(j.labour, 0) - coalesce(j.discount, 0)) FROM jobs j"
                                " WHERE j.date BETWEEN ?2 AND ?1 AND coalesce(j.status, '') <> 'Cancelled'")
                                   .c_str()));
    tiles.push_back(db.prepare("SELECT total(amount) FROM payments WHERE date BETWEEN ?2 AND ?1"));
    tiles.push_back(db.prepare(("SELECT total(b) FROM (SELECT " + balance +
                                " AS b FROM jobs j WHERE coalesce(j.status, '') <> 'Cancelled') WHERE round(b * 100) > 0")
                                   .c_str()));
    alerts.push_back(db.prepare("SELECT id FROM jobs WHERE coalesce(status, '') NOT IN ('Handed over', 'Cancelled',"
                                " 'Ready for pickup') AND promised IS NOT NULL AND promised < ?1 ORDER BY rowid"));
    alerts.push_back(db.prepare(("SELECT id FROM jobs j WHERE j.status = 'Handed over' AND round(" + balance +
                                 " * 100) > 0 ORDER BY j.rowid")
                                    .c_str()));
    sales = db.prepare((std::string("SELECT j.date, j.number, v.reg, j.pt, j.labour, j.pt + j.labour - j.discount,"
                                    " j.pt + j.labour - j.discount - j.paid FROM (SELECT j.rowid AS r, j.date, j.number,"
                                    " j.vehicle, coalesce(j.labour, 0) AS labour, coalesce(j.discount, 0) AS discount, ") +
                        partsOf + " AS pt, " + paidOf +
                        " AS paid FROM jobs j WHERE j.date BETWEEN ?2 AND ?1 AND coalesce(j.status, '') <> 'Cancelled')"
                        " j LEFT JOIN vehicles v ON v.id = j.vehicle ORDER BY j.date DESC, j.r")
                           .c_str());
    mechanics = db.prepare("SELECT m.name, coalesce(s.n, 0), coalesce(s.labour, 0),"
                           " coalesce(s.labour, 0) * coalesce(m.commission, 0) / 100 FROM mechanics m LEFT JOIN"
                           " (SELECT mechanic, count(*) AS n, total(labour) AS labour FROM jobs"
                           " WHERE date BETWEEN ?2 AND ?1 GROUP BY mechanic) s ON s.mechanic = m.id ORDER BY m.rowid");
    reminders = db.prepare("SELECT v.reg, v.model, v.owner, v.phone, n.d,"
                           " CAST(julianday(n.d) - julianday(?1) AS INTEGER) AS days FROM (SELECT vehicle,"
                           " max(nextservice) AS d FROM jobs WHERE nextservice IS NOT NULL GROUP BY vehicle) n"
                           " JOIN vehicles v ON v.id = n.vehicle WHERE days <= 30 ORDER BY days, v.rowid");
    parts = db.prepare("SELECT p.item, total(p.qty), total(p.qty * p.price) AS value FROM parts p"
                       " JOIN jobs j ON j.id = p.job WHERE j.date BETWEEN ?2 AND ?1"
                       " GROUP BY p.item ORDER BY value DESC, min(p.rowid)");
  }
};

// Rows as the caller would keep them: texts copied, numbers read. The fingerprint (row count and
// sum of the numbers) is compared with ours.
struct Fingerprint {
  std::size_t rows = 0;
  double sum = 0;
  QStringList texts; // the dashboard's shown texts and listed ids
  bool operator==(const Fingerprint &o) const {
    return rows == o.rows && texts == o.texts && std::fabs(sum - o.sum) <= 1e-6 * std::max(1.0, std::fabs(sum));
  }
};

Fingerprint runQuery(sqlite3_stmt *s, const std::string &today, const std::string &from,
                     std::vector<std::vector<std::string>> *texts = nullptr) {
  sqlite3_reset(s);
  if (sqlite3_bind_parameter_count(s) >= 1) sqlite3_bind_text(s, 1, today.c_str(), -1, SQLITE_STATIC);
  if (sqlite3_bind_parameter_count(s) >= 2) sqlite3_bind_text(s, 2, from.c_str(), -1, SQLITE_STATIC);
  Fingerprint f;
  std::vector<std::string> row;
  while (sqlite3_step(s) == SQLITE_ROW) {
    ++f.rows;
    const int n = sqlite3_column_count(s);
    row.clear();
    for (int c = 0; c < n; ++c) {
      const int type = sqlite3_column_type(s, c);
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) f.sum += sqlite3_column_double(s, c);
      else if (type == SQLITE_TEXT) row.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
    }
    if (texts) texts->push_back(row);
  }
  return f;
}

Fingerprint fingerprint(const ReportResult &r) {
  Fingerprint f;
  f.rows = r.rows.size();
  for (const auto &row : r.rows)
    for (const auto &cell : row)
      if (cellIsNumber(cell)) f.sum += cellNumber(cell);
  return f;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_workshop <folder>\n");
    return 2;
  }
  const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  const int reps = bench::repetitionsFromEnv(11);
  std::printf("bench_workshop: %s, %d repetitions, SQLite %s\n", qPrintable(folder), reps, sqlite3_libversion());

  const ProductDefinition &product = workshopDefinition();
  RecordStore store(product, std::make_unique<DocumentStore>(QString::fromStdString(product.id), folder));
  runTask(store.load());
  const RecordData &data = store.data();
  const MoneyFormat money = store.moneyFormat();
  // The job card each "after a change" run edits: its labour goes up and down by one.
  const std::string editedJob = data.allRecords("jobs").at(data.allRecords("jobs").size() / 2).id;
  int edits = 0;
  auto saveOneJobCard = [&] {
    Record job = *data.findRecord("jobs", editedJob);
    job.values["labour"] = numericValue(job, "labour") + (edits++ % 2 ? -1 : 1);
    runTask(store.saveRecord(std::move(job)));
  };

  Db db;
  loadDatabase(db, folder.toStdString());
  SqlFigures sql(db);
  const QDate now = today();
  const std::string todayText = isoDate(now).toStdString();
  const std::string fromText = isoDate(now.addDays(-29)).toStdString();

  // Our side of each figure; each returns what the SQL side's fingerprint is compared with.
  struct Figure {
    std::string name;
    std::function<Fingerprint()> ours;
    std::function<Fingerprint()> sqlite;
    Samples afterChange{}, unchanged{}, sqliteTimes{};
    std::string check{};
  };
  std::vector<Figure> figures;

  figures.push_back({"Dashboard (5 tiles, 2 alerts)",
                     [&] {
                       Fingerprint f;
                       for (const auto &t : product.dashboardTiles) f.texts << t.value(data, money);
                       for (const auto &a : product.dashboardAlerts)
                         for (const Record *r : a.rows(data)) {
                           ++f.rows;
                           f.texts << QString::fromStdString(r->id);
                         }
                       return f;
                     },
                     [&] {
                       Fingerprint f;
                       // Shown as the dashboard shows them: counts plain, sums as money.
                       for (std::size_t i = 0; i < sql.tiles.size(); ++i) {
                         const double v = runQuery(sql.tiles[i], todayText, fromText).sum;
                         f.texts << (i < 2 ? QString::number(qint64(v)) : money.formatMoney(v));
                       }
                       for (auto *s : sql.alerts) {
                         std::vector<std::vector<std::string>> ids;
                         f.rows += runQuery(s, todayText, fromText, &ids).rows;
                         for (const auto &id : ids) f.texts << QString::fromStdString(id.at(0));
                       }
                       return f;
                     }});
  sqlite3_stmt *const reportStatements[] = {sql.sales, sql.mechanics, sql.reminders, sql.parts};
  for (std::size_t i = 0; i < product.reports.size() && i < 4; ++i) {
    const ReportDefinition *report = &product.reports[i];
    sqlite3_stmt *statement = reportStatements[i];
    figures.push_back({"Report: " + report->title.toStdString(),
                       [report, &data] { return fingerprint(report->build(data)); },
                       [statement, &todayText, &fromText] {
                         std::vector<std::vector<std::string>> texts;
                         return runQuery(statement, todayText, fromText, &texts);
                       }});
  }

  // The results must agree before their times mean anything. Dashboard: the tiles' texts and the
  // ids the alerts list; reports: row counts and the sum of their numbers.
  for (auto &f : figures) {
    const Fingerprint a = f.ours(), b = f.sqlite();
    f.check = a == b ? "same" : "DIFFERENT";
    std::printf("  %-50s ours %zu rows, sum %.2f; SQLite %zu rows, sum %.2f: %s\n", f.name.c_str(), a.rows, a.sum,
                b.rows, b.sum, f.check.c_str());
  }
  // The tiles' texts themselves, side by side.
  {
    std::vector<double> values;
    for (auto *s : sql.tiles) values.push_back(runQuery(s, todayText, fromText).sum);
    for (std::size_t i = 0; i < product.dashboardTiles.size(); ++i) {
      const QString sqlText = i < values.size() ? (i < 2 ? QString::number(qint64(values[i])) : money.formatMoney(values[i]))
                                                : QString();
      std::printf("    tile %-28s ours %-16s SQLite %s\n", qPrintable(product.dashboardTiles[i].label),
                  qPrintable(product.dashboardTiles[i].value(data, money)), qPrintable(sqlText));
    }
  }

  for (int r = 0; r < reps; ++r) {
    for (auto &f : figures) {
      auto changed = [&] {
        saveOneJobCard();
        f.afterChange.time([&] { (void)f.ours(); });
      };
      auto same = [&] { f.unchanged.time([&] { (void)f.ours(); }); };
      auto lite = [&] { f.sqliteTimes.time([&] { (void)f.sqlite(); }); };
      if (r % 2) {
        lite();
        changed();
        same();
      } else {
        changed();
        same();
        lite();
      }
    }
  }

  std::vector<Row> rows;
  for (const auto &f : figures) {
    rows.push_back({f.name + ", after a change", f.afterChange, "SQLite, same figures", &f.sqliteTimes, 1.0, 0});
    rows.push_back({f.name + ", unchanged data", f.unchanged, "SQLite, same figures", &f.sqliteTimes, 1.0, 0});
  }
  bench::printTable(rows, reps);
  return 0;
}

/*
 * Runs one command line from its arguments to an exit status, collecting everything it prints in
 * the caller's CliOutput. Global options are read first, then the next word picks a handler, which
 * checks its own arguments, opens the data folder for reading or writing and works on the record
 * store held by the Cli object. Results leave as tab-separated lines, as one JSON document or as a
 * written file. Asynchronous store work is run to its end before the handler goes on. Handlers
 * report failure by throwing, and the catch blocks around the dispatch turn each kind of error
 * into a message and a status.
 */
#include "cli.h"

#include "action_prompts.h"
#include "backup_file.h"
#include "cli_sync.h"
#include "clock.h"
#include "csv_export.h"
#include "data_folder.h"
#include "print_layout.h"
#include "print_painter.h"
#include "report_printing.h"
#include "document_store.h"
#include "form_values.h"
#include "import_file.h"
#include "keychain_storage.h"
#include "list_rows.h"
#include "open_file_service.h"
#include "record_store.h"
#include "run_task.h"
#include "sync_engine.h"
#include "table_import.h"
#include "translate.h"
#include "user_error.h"
#include "values.h"
#include "workshop.h"
#include "workshop_reminders.h"

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace {

// Wrong usage: exit status 2.
struct UsageError : std::runtime_error {
  // The sentence is kept as a QString beside the std::runtime_error text, so run() can escape and
  // print it without converting it back. It is a type of its own because run() follows it with the
  // whole usage text, which a UserError does not get.
  explicit UsageError(const QString &m) : std::runtime_error(m.toStdString()), message(m) {}
  QString message;
};

// This text is also data: run() cuts the answer to "COMMAND --help" out of it. A command's line
// must start with two spaces and the command's name, and a note must start in the first column
// with its word, a colon and a space. A command or note laid out otherwise is not found.
const char *usageText =
    "Usage: torquell [--data-dir DIR] [--today YYYY-MM-DD] [--wait SECONDS] COMMAND ...\n"
    "       torquell --help | --version | COMMAND --help\n"
    "Commands:\n"
    "  tables\n"
    "  list TABLE [--search TEXT] [--filter OPTION] [--json]\n"
    "  show TABLE RECORD [--json]\n"
    "  add TABLE KEY=TEXT ...\n"
    "  edit TABLE RECORD KEY=TEXT ...\n"
    "  delete TABLE RECORD\n"
    "  settings [KEY=TEXT ...]\n"
    "  sample\n"
    "  dashboard [--json]\n"
    "  report N [--pdf FILE | --csv FILE | --json]\n"
    "  reminders [--json]\n"
    "  print TABLE RECORD TEMPLATE --pdf FILE\n"
    "  export TABLE FILE\n"
    "  action TABLE RECORD LABEL [KEY=TEXT ...]\n"
    "  backup FILE\n"
    "  restore FILE\n"
    "  import TABLE FILE [--dry-run]\n"
    "  trash [restore ENTRY | empty]\n"
    "  sync service URL | account | on [--new-password] | now | status | off\n"
    "RECORD: the record's id, its number (JC-0006) or its exact title as lists show it (LEA-4512).\n"
    "--json: one JSON document on standard output instead of tab-separated lines.\n"
    "--dry-run: how the file's columns meet the table's fields and its first rows as they would be\n"
    "  stored; nothing is written.\n"
    "trash: the records deleted in the last 30 days, newest first; restore puts an ENTRY back, empty\n"
    "  forgets them all.\n"
    "sync: account reads the account key, and on the sync password, as one line on standard input.\n";

// Stands for an empty value in the text output; the JSON output uses null instead.
const QString dash = QStringLiteral("\u2014");

// One object serves one command line: the parsed options, the lock and the loaded store live in it
// as members, so handlers share them without passing them on. Nothing here resets them for a
// second run.
class Cli {
public:
  explicit Cli(CliOutput &io) : io(io) {}

  // The arguments come by value because parsing consumes them: global options are removed first,
  // then the command, and the handler gets what remains. Returns 0 when the handler comes back
  // normally, 2 for wrong usage and 1 for other refusals. When both --version and --help are
  // given, the version wins.
  int run(QStringList args) {
    try {
      parseGlobalOptions(args);
      if (versionAsked) {
        io.out += QByteArray("torquell " TORQUELL_VERSION " (build " QT_STRINGIFY(TORQUELL_BUILD) ")\n");
        return 0;
      }
      if (helpAsked) {
        io.out += usageText;
        return 0;
      }
      if (args.isEmpty()) throw UsageError(QStringLiteral("Name a command."));
      const QString command = args.takeFirst();
      // "COMMAND --help": that command's line of the usage, on standard output.
      if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        // Two forms are needed because a command without arguments, such as tables, ends its usage
        // line right after its name. The space or line break behind the name keeps a beginning
        // such as "rep" from matching report. The matched line loses one of its two leading
        // spaces, so it joins the "Usage:" text with a single one.
        const QByteArray prefix = "  " + command.toUtf8() + ' ';
        const QByteArray bare = "  " + command.toUtf8() + '\n';
        QByteArray lines;
        for (const QByteArray &l : QByteArray(usageText).split('\n'))
          if (l.startsWith(prefix) || (l + '\n') == bare) lines += "Usage: torquell [--data-dir DIR] [--today YYYY-MM-DD] [--wait SECONDS]" + l.mid(1) + '\n';
        // Also the answer for "complete --help", since that command is deliberately absent from
        // the usage text.
        if (lines.isEmpty()) throw UsageError(QStringLiteral("There is no command called %1.").arg(command));
        // The notes on the words this command's line uses ("RECORD: ...").
        for (const QByteArray &l : QByteArray(usageText).split('\n')) {
          // A note belongs to the answer when its word follows a space or an opening bracket
          // there. For show, "RECORD" is found after a space and "--json" after a bracket, so both
          // notes are added. Lines that begin with a space are command lines or continuations and
          // are passed over.
          const qsizetype colon = l.indexOf(": ");
          const QByteArray word = l.left(colon);
          if (colon > 0 && !l.startsWith(' ') && (lines.contains(' ' + word) || lines.contains('[' + word))) lines += l + '\n';
        }
        io.out += lines;
        return 0;
      }
      // Filled only after the help and version answers. The handlers capture this and take the
      // remaining arguments by reference, so they may consume them. A new command needs an entry
      // here and a line in the usage text; complete() offers the keys of this map to the shell.
      commands = {
          {QStringLiteral("tables"), [this](QStringList &a) { tables(a); }},
          {QStringLiteral("list"), [this](QStringList &a) { list(a); }},
          {QStringLiteral("show"), [this](QStringList &a) { show(a); }},
          {QStringLiteral("add"), [this](QStringList &a) { add(a); }},
          {QStringLiteral("edit"), [this](QStringList &a) { edit(a); }},
          {QStringLiteral("delete"), [this](QStringList &a) { remove(a); }},
          {QStringLiteral("settings"), [this](QStringList &a) { settings(a); }},
          {QStringLiteral("sample"), [this](QStringList &a) { sample(a); }},
          {QStringLiteral("dashboard"), [this](QStringList &a) { dashboard(a); }},
          {QStringLiteral("report"), [this](QStringList &a) { report(a); }},
          {QStringLiteral("reminders"), [this](QStringList &a) { reminders(a); }},
          {QStringLiteral("action"), [this](QStringList &a) { action(a); }},
          {QStringLiteral("print"), [this](QStringList &a) { print(a); }},
          {QStringLiteral("export"), [this](QStringList &a) { exportTable(a); }},
          {QStringLiteral("backup"), [this](QStringList &a) { backup(a); }},
          {QStringLiteral("restore"), [this](QStringList &a) { restore(a); }},
          {QStringLiteral("import"), [this](QStringList &a) { importFile(a); }},
          {QStringLiteral("sync"), [this](QStringList &a) { sync(a); }},
          {QStringLiteral("trash"), [this](QStringList &a) { trash(a); }},
          {QStringLiteral("complete"), [this](QStringList &a) { complete(a); }},
      };
      auto it = commands.find(command);
      if (it == commands.end()) throw UsageError(QStringLiteral("There is no command called %1.").arg(command));
      it->second(args);
      return 0;
    } catch (const UsageError &e) {
      // The sentence may quote an argument, so it is escaped before it reaches the terminal. Lines
      // already added to the standard output stay there; an exception does not take them back.
      io.err += safeSentence(e.message).toUtf8() + '\n' + usageText;
      return 2;
    } catch (const UserError &e) {
      io.err += safeSentence(e.message()).toUtf8() + '\n';
      return 1;
    } catch (const DocumentError &e) {
      // Either way the status is 1, so the sentence is what tells the two cases apart: after a
      // landed change the data did change, and repeating the command would apply it again.
      if (e.landed())
        io.err += translate(QStringLiteral("The change was saved, but writing it did not finish cleanly: {reason}"),
                            {{QStringLiteral("reason"), QString::fromUtf8(e.what())}})
                      .toUtf8() +
                  '\n';
      else
        io.err += QByteArray(e.what()) + '\n';
      return 1;
    }
  }

private:
  CliOutput &io;
  std::map<QString, std::function<void(QStringList &)>> commands;
  // Stays empty when --data-dir is not given and is then passed on as it is to openDataFolder.
  QString dataDir;
  // How long a command that writes waits for a folder another program holds; a script's two
  // commands in a row then both land instead of one being refused.
  double waitSeconds = 10;
  const ProductDefinition &product = workshopDefinition();
  // Null until open() has run. record(), rowJson(), rowLine() and applyValues() use it without a
  // check, so a handler must call open() before them.
  std::unique_ptr<RecordStore> store;
  // Kept as a member so that the hold on the folder lasts beyond open(), for as long as the
  // handler works.
  std::unique_ptr<DataFolderLock> lock;

  // One record per line, fields separated by tabs: a tab or line break inside a value is escaped,
  // and no control character reaches the terminal. Invisible format characters (bidi overrides and
  // isolates, zero-width joiners, byte order marks) and line or paragraph separators are escaped
  // too, so a value cannot reorder or hide the text a script or a person reads after it.
  static QString escapeCode(char16_t u) { return QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0')); }
  static bool needsEscape(char16_t u) {
    if (u < 0x20 || (u >= 0x7f && u < 0xa0)) return true;
    const QChar::Category category = QChar::category(char32_t(u));
    return category == QChar::Other_Format || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
  }
  // The backslash is doubled so that the result can be read back without doubt: a real tab becomes
  // \t, while a value that holds a backslash followed by a t becomes \\t.
  static QString escaped(const QString &value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
      const char16_t u = c.unicode();
      if (u == '\\') out += QLatin1String("\\\\");
      else if (u == '\t') out += QLatin1String("\\t");
      else if (u == '\n') out += QLatin1String("\\n");
      else if (u == '\r') out += QLatin1String("\\r");
      else if (needsEscape(u)) out += escapeCode(u);
      else out += c;
    }
    return out;
  }
  // A sentence that may carry the user's own argument ("There is no vehicle called …"): its
  // control and format characters are escaped, the rest left as written.
  static QString safeSentence(const QString &sentence) {
    QString out;
    for (const QChar c : sentence)
      out += needsEscape(c.unicode()) ? escapeCode(c.unicode()) : QString(c);
    return out;
  }

  // Escaping comes before joining, so the tabs left in the line are separators only. Splitting at
  // tabs therefore gives back exactly the fields passed in, empty ones included.
  void line(const QStringList &fields) {
    QStringList safe;
    safe.reserve(fields.size());
    for (const auto &f : fields) safe << escaped(f);
    io.out += safe.join(QLatin1Char('\t')).toUtf8() + '\n';
  }

  // Warnings go to the error side, so a script that reads standard output sees only results.
  void warn(const QString &sentence) { io.err += sentence.toUtf8() + '\n'; }

  bool helpAsked = false;
  bool versionAsked = false;

  // Stops at the first word that is not an option; whatever follows the command is the command's
  // own. --help and --version only set a flag, so options after them are still read and can still
  // be refused. Any other option takes its value before its name is looked up, so an unknown
  // option at the very end is reported as lacking a value. A repeated option keeps its last value.
  void parseGlobalOptions(QStringList &args) {
    while (!args.isEmpty() && (args.first().startsWith(QLatin1String("--")) || args.first() == QLatin1String("-h"))) {
      const QString option = args.takeFirst();
      if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
        helpAsked = true;
        continue;
      }
      if (option == QLatin1String("--version")) {
        versionAsked = true;
        continue;
      }
      if (args.isEmpty()) throw UsageError(QStringLiteral("%1 needs a value.").arg(option));
      const QString value = args.takeFirst();
      if (option == QLatin1String("--data-dir")) {
        // An empty folder name would quietly mean the real data folder.
        if (value.trimmed().isEmpty()) throw UsageError(QStringLiteral("--data-dir needs a folder."));
        dataDir = value;
      } else if (option == QLatin1String("--wait")) {
        bool ok = false;
        const double seconds = value.toDouble(&ok);
        // The test for a finite number is needed because a NaN passes both range comparisons. Zero
        // is allowed, and the upper end is 86400 seconds, one day.
        if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 86400)
          throw UsageError(QStringLiteral("--wait needs a number of seconds, for example 10 (0: do not wait)."));
        waitSeconds = seconds;
      } else if (option == QLatin1String("--today")) {
        // The length is tested before parsing, so a short form such as 2025-3-5, eight characters
        // long, is refused whatever the parser would make of it.
        const auto date = value.size() == 10 ? parseStoredDate(Json(value.toStdString())) : std::nullopt;
        if (!date)
          throw UserError(QStringLiteral("The date for --today must be written as yyyy-MM-dd, for example 2025-03-05."));
        Clock::setFixedToday(*date);
      } else {
        throw UsageError(QStringLiteral("There is no option called %1.").arg(option));
      }
    }
  }

  // Opens the data folder; commands that change data hold it against a running program. Commands
  // that only read neither lock nor change anything in the folder.
  RecordStore &open(bool write) {
    // Options that hold for each command are gathered here, so handlers differ only in the write
    // flag. The callbacks below capture this, which ties them to the life of this Cli object.
    DataFolderOptions use;
    use.use = write ? FolderUse::Write : FolderUse::Read;
    use.waitSeconds = waitSeconds;
    use.sync = serviceSync([this](const QString &folder) {
      return folderSecureStorage(folder, [this](const QString &sentence) { warn(sentence); });
    });
    OpenedDataFolder opened = openDataFolder(product, dataDir, std::move(use));
    // Lock and store move into the members before loading. If load() throws, the object still owns
    // both and releases them when it is destroyed.
    lock = std::move(opened.lock);
    store = std::move(opened.store);
    // Loading must be finished before anything reads the data. The store's notices follow it and
    // go out as warnings, ahead of the command's own output.
    runTask(store->load());
    for (const auto &notice : store->notices()) warn(notice);
    return *store;
  }

  static void expectArgs(const QStringList &args, int min, int max, const char *what) {
    // A max of -1 means no upper limit. The count covers what is still in args, so handlers remove
    // their options first: report takes out --json and --pdf FILE, then expects exactly one word.
    if (args.size() < min || (max >= 0 && args.size() > max))
      throw UsageError(QStringLiteral("Wrong arguments for %1.").arg(QLatin1String(what)));
  }

  const TableDefinition &table(const QString &key) {
    // Needs no open store, so handlers call it first and an unknown table is refused without
    // touching the data folder. The reference points into the product definition and stays valid
    // throughout the command.
    if (auto t = product.findTable(key.toStdString())) return *t;
    throw UserError(translate(QStringLiteral("There is no table called {name}."), {{QStringLiteral("name"), key}}));
  }

  // A record as a person names it: its id, else its number, else its exact title as lists show
  // it. A number or title that fits several records is refused, never guessed: the command may
  // change or delete what it names.
  const Record &record(const TableDefinition &t, const QString &name) {
    // Needs the loaded store and returns a reference into it. edit and delete therefore take a
    // copy before they change anything.
    const RecordData &data = store->data();
    const std::string text = name.toStdString();
    if (auto r = data.findRecord(t.key, text)) return *r;
    std::vector<const Record *> fits;
    // Numbers are searched only in tables that have them, and an empty name is not tried as a
    // number.
    if (t.numberPrefix && !text.empty())
      for (const Record &r : data.allRecords(t.key))
        if (valueIs(r, "number", text)) fits.push_back(&r);
    // Titles come into play only when no number fits, so a name that is one record's number and
    // another's title means the first. Where the title is the number itself, the search above has
    // already covered it.
    if (fits.empty() && t.titleKey() != "number")
      for (const Record &r : data.allRecords(t.key))
        if (recordTitle(data, &r) == name) fits.push_back(&r);
    if (fits.size() == 1) return *fits.front();
    const QString what = translate(t.singularLabel).toLower();
    if (fits.empty()) {
      // The refusal names only the ways of naming that this table has, so nobody is sent looking
      // for a number or title that does not exist there.
      const QString sentence = !t.numberPrefix ? QStringLiteral("There is no {what} with the id or title \"{name}\".")
                               : t.titleKey() == "number"
                                   ? QStringLiteral("There is no {what} with the id or number \"{name}\".")
                                   : QStringLiteral("There is no {what} with the id, number or title \"{name}\".");
      throw UserError(translate(sentence, {{QStringLiteral("what"), what}, {QStringLiteral("name"), name}}));
    }
    // Each one with what its list row shows besides the name itself, so the right id can be
    // picked from the sentence.
    constexpr std::size_t shown = 10;
    QStringList named;
    for (std::size_t i = 0; i < fits.size() && i < shown; ++i) {
      const Record &r = *fits[i];
      QStringList row = QStringList{recordTitle(data, &r)} + rowSubtitle(data, t, r);
      // The typed name is the same for each candidate and would not help to choose, so it is
      // dropped. What is left goes in brackets behind the id, and the id stands alone when nothing
      // is left.
      row.removeAll(name);
      const QString id = QString::fromStdString(r.id);
      named << (row.isEmpty() ? id : QStringLiteral("%1 (%2)").arg(id, row.join(QStringLiteral(" \u00b7 "))));
    }
    QString listed = named.join(QStringLiteral(", "));
    // With 13 fitting records the sentence lists ten and adds "and 3 more" (13 - 10).
    if (fits.size() > shown)
      listed = translate(QStringLiteral("{list} and {count} more"),
                         {{QStringLiteral("list"), listed}, {QStringLiteral("count"), QString::number(fits.size() - shown)}});
    throw UserError(translate(QStringLiteral("\"{name}\" fits {count} {what}: {records}; name one by its id."),
                              {{QStringLiteral("name"), name},
                               {QStringLiteral("count"), QString::number(fits.size())},
                               {QStringLiteral("what"), translate(t.pluralLabel).toLower()},
                               {QStringLiteral("records"), listed}}));
  }

  // KEY=TEXT pairs in the order given.
  static std::vector<std::pair<QString, QString>> assignments(const QStringList &args) {
    std::vector<std::pair<QString, QString>> out;
    for (const auto &a : args) {
      // Splits at the first equals sign only, so note=a=b gives the key note and the text a=b.
      // Position 0 or -1, an empty key or no sign at all, is refused, while note= is accepted with
      // an empty text. Repeated keys are all kept; the callers go through them in order, so the
      // last one counts.
      const auto eq = a.indexOf(QLatin1Char('='));
      if (eq <= 0) throw UsageError(QStringLiteral("Write each value as KEY=TEXT, not \"%1\".").arg(a));
      out.emplace_back(a.left(eq), a.mid(eq + 1));
    }
    return out;
  }

  static UserError fieldError(const FieldDefinition &f, const QString &message) {
    return UserError(translate(QStringLiteral("{field}: {message}."),
                               {{QStringLiteral("field"), translate(f.label)}, {QStringLiteral("message"), message}}));
  }

  // Reads typed values into the record as the editor does; nothing is stored on a refusal.
  void applyValues(const TableDefinition &t, Record &r, const QStringList &args) {
    // Stops at the first refused value. r is then partly filled, but it is the caller's own copy,
    // and the exception leaves the handler before saveRecord is reached.
    for (const auto &[key, text] : assignments(args)) {
      const FieldDefinition *f = fieldByKey(t, key.toStdString());
      if (!f)
        throw UserError(translate(QStringLiteral("{table} have no field called {key}."),
                                  {{QStringLiteral("table"), translate(t.pluralLabel)}, {QStringLiteral("key"), key}}));
      auto value = readFieldInput(store->data(), *f, text);
      // readFieldInput answers with one of two types: a QString is the reason for a refusal, a
      // Json is the value to store.
      if (auto error = std::get_if<QString>(&value)) throw fieldError(*f, *error);
      r.values[f->key] = std::get<Json>(value);
    }
  }

  void printJson(const Json &document) { io.out += QByteArray::fromStdString(jsonText(document)) + '\n'; }

  static Json jsonString(const QString &text) { return Json(text.toStdString()); }
  static Json textOrNull(const QString &text) { return text.isEmpty() ? Json(nullptr) : jsonString(text); }

  // "--json" wherever an option may stand; the word after --search, --filter, --pdf or --csv is
  // that option's value, whatever it says.
  static bool takeJsonOption(QStringList &args) {
    static const QStringList withValue = {QStringLiteral("--search"), QStringLiteral("--filter"), QStringLiteral("--pdf"),
                                          QStringLiteral("--csv")};
    bool found = false;
    // For "list jobs --search --json" the words are jobs, --search and --json. The step of two at
    // --search jumps over the last one, so it stays the search text. After a removal i stays put,
    // because the next word has moved into its place. Callers run this before counting or reading
    // their other arguments.
    for (qsizetype i = 0; i < args.size();) {
      if (withValue.contains(args[i])) i += 2;
      else if (args[i] == QLatin1String("--json")) {
        args.removeAt(i);
        found = true;
      } else {
        ++i;
      }
    }
    return found;
  }

  // Scripts get every key of the table whether stored or not (null), the number first, then the
  // fields in the table's order, then anything else the record holds.
  static Json storedValues(const TableDefinition &t, const Record &r) {
    Json values = Json::object();
    // The nulls go in first, so that the record's own values overwrite them below.
    if (t.numberPrefix) values["number"] = nullptr;
    for (const auto &f : t.fields) values[f.key] = nullptr;
    for (auto it = r.values.begin(); it != r.values.end(); ++it) values[it.key()] = it.value();
    return values;
  }

  // A record as list rows give it to scripts: stored values rather than display texts. Names
  // (labels, keys) stay untranslated in JSON, so scripts can rely on them.
  Json rowJson(const TableDefinition &t, const Record &r) {
    Json row = {{"id", r.id}, {"title", recordTitle(store->data(), &r).toStdString()}, {"values", storedValues(t, r)}};
    // The key is present only for tables that have badges, and null when this record carries none,
    // so a script can tell the two cases apart.
    if (t.badge) {
      const auto badge = recordBadge(store->data(), t, r);
      row["badge"] = badge ? jsonString(badge->label) : Json(nullptr);
    }
    return row;
  }

  void rowLine(const TableDefinition &t, const Record &r) {
    const auto badge = recordBadge(store->data(), t, r);
    // The line has four fields in each case: id, title, subtitle and badge. Without a badge the
    // last one is empty rather than missing, so the columns keep their places.
    line({QString::fromStdString(r.id), recordTitle(store->data(), &r),
          rowSubtitle(store->data(), t, r).join(QStringLiteral(" \u00b7 ")), badge ? translate(badge->label) : QString()});
  }

  void tables(QStringList &args) {
    expectArgs(args, 0, 0, "tables");
    open(false);
    for (const auto &t : product.tables)
      line({QString::fromStdString(t.key), translate(t.pluralLabel),
            QString::number(store->data().allRecords(t.key).size())});
  }

  void list(QStringList &args) {
    const bool json = takeJsonOption(args);
    expectArgs(args, 1, -1, "list");
    const TableDefinition &t = table(args.takeFirst());
    QString search, filter;
    // Options come in pairs here, so a last word without a partner is refused as lacking its
    // value. Repeating an option replaces the earlier value.
    while (!args.isEmpty()) {
      const QString option = args.takeFirst();
      if (args.isEmpty()) throw UsageError(QStringLiteral("%1 needs a value.").arg(option));
      if (option == QLatin1String("--search")) search = args.takeFirst();
      else if (option == QLatin1String("--filter")) filter = args.takeFirst();
      else throw UsageError(QStringLiteral("There is no option called %1.").arg(option));
    }
    // Checked against the table's definition before the folder is opened. The option must match
    // its untranslated spelling exactly, and an empty filter counts as none.
    if (!filter.isEmpty()) {
      const FieldDefinition *ff = filterField(t);
      if (!ff)
        throw UserError(translate(QStringLiteral("{table} cannot be filtered."), {{QStringLiteral("table"), translate(t.pluralLabel)}}));
      if (!ff->options.contains(filter))
        throw UserError(translate(QStringLiteral("{field} has no option {option}; choose one of: {options}."),
                                  {{QStringLiteral("field"), translate(ff->label)},
                                   {QStringLiteral("option"), filter},
                                   {QStringLiteral("options"), ff->options.join(QStringLiteral(", "))}}));
    }
    open(false);
    const auto records = listRecords(store->data(), t, search, filter);
    if (json) {
      Json rows = Json::array();
      for (const Record *r : records) rows.push_back(rowJson(t, *r));
      printJson(rows);
      return;
    }
    for (const Record *r : records) rowLine(t, *r);
  }

  void show(QStringList &args) {
    const bool json = takeJsonOption(args);
    expectArgs(args, 2, 2, "show");
    const TableDefinition &t = table(args[0]);
    open(false);
    const Record &r = record(t, args[1]);
    const RecordData &data = store->data();
    const MoneyFormat money = moneyFormatOf(data);
    const auto badge = recordBadge(data, t, r);
    std::vector<QString> computed;
    // A column without a compute function gets an empty text rather than being skipped, because
    // the loops below take each label from t.computedColumns by the same index.
    for (const auto &c : t.computedColumns) computed.push_back(c.compute ? computedText(c.compute(r, data), c.isMoney, money) : QString());
    std::vector<const RecordAction *> offered;
    // An action without a visibility test is left out, in line with action(), which refuses to run
    // one.
    for (const auto &a : t.actions)
      if (a.isVisible && a.isVisible(r, data)) offered.push_back(&a);

    if (json) {
      Json texts = Json::object();
      if (t.numberPrefix) texts["number"] = textOrNull(displayText(data, r, "number"));
      for (const auto &f : t.fields) texts[f.key] = textOrNull(displayText(data, r, f.key));
      Json computedJson = Json::object();
      for (std::size_t i = 0; i < computed.size(); ++i) computedJson[t.computedColumns[i].label.toStdString()] = textOrNull(computed[i]);
      Json actions = Json::array();
      // The untranslated label is given, and action() accepts it in any language, so a script can
      // pass it back unchanged.
      for (const RecordAction *a : offered) actions.push_back(jsonString(a->label));
      Json document = {{"id", r.id}, {"table", t.key}, {"title", recordTitle(data, &r).toStdString()},
                       {"values", storedValues(t, r)}, {"texts", std::move(texts)}, {"computed", std::move(computedJson)}};
      if (t.badge) document["badge"] = badge ? jsonString(badge->label) : Json(nullptr);
      document["actions"] = std::move(actions);
      printJson(document);
      return;
    }
    auto orDash = [](const QString &s) { return s.isEmpty() ? dash : s; };
    if (t.numberPrefix) line({translate(QStringLiteral("Number")), orDash(displayText(data, r, "number"))});
    for (const auto &f : t.fields) line({translate(f.label), orDash(displayText(data, r, f.key))});
    if (badge) line({translate(QStringLiteral("Badge")), translate(badge->label)});
    for (std::size_t i = 0; i < computed.size(); ++i) line({translate(t.computedColumns[i].label), orDash(computed[i])});
    QStringList actions;
    for (const RecordAction *a : offered) actions << translate(a->label);
    if (!actions.isEmpty()) line(QStringList{translate(QStringLiteral("Actions"))} + actions);
  }

  void add(QStringList &args) {
    expectArgs(args, 1, -1, "add");
    const TableDefinition &t = table(args.takeFirst());
    assignments(args); // usage first, before touching the folder
    open(true);
    Record r = store->newRecord(t);
    applyValues(t, r, args);
    runTask(store->saveRecord(r));
    // The title is worked out from the record as the store now holds it, not from the local r, so
    // the line shows what was saved.
    line({QString::fromStdString(r.id), recordTitle(store->data(), store->data().findRecord(t.key, r.id))});
  }

  void edit(QStringList &args) {
    expectArgs(args, 2, -1, "edit");
    const TableDefinition &t = table(args.takeFirst());
    const QString name = args.takeFirst();
    assignments(args);
    open(true);
    // A copy, so that a value refused halfway through applyValues leaves the stored record as it
    // was.
    Record r = record(t, name);
    applyValues(t, r, args);
    runTask(store->saveRecord(r));
    line({QString::fromStdString(r.id), recordTitle(store->data(), store->data().findRecord(t.key, r.id))});
  }

  void remove(QStringList &args) {
    expectArgs(args, 2, 2, "delete");
    const TableDefinition &t = table(args[0]);
    open(true);
    // Record and title are taken before the deletion, because the line printed afterwards still
    // needs both and a reference into the store could not be relied on by then.
    const Record r = record(t, args[1]);
    const QString title = recordTitle(store->data(), &r);
    const DeletionPlan plan = runTask(store->deleteRecord(r));
    line({translate(QStringLiteral("Deleted")), QString::fromStdString(r.id), title,
          describeRecordCounts(product, plan.countByTable)});
  }

  // "2 job cards and 1 payment" of an entry of Recently deleted.
  QString entryCounts(const TrashEntry &e) const {
    std::map<std::string, int> counts;
    // A missing table starts at 0, so an entry with two records of jobs and one of payments gives
    // jobs 2 and payments 1.
    for (const Record &r : e.records) ++counts[r.tableKey];
    return describeRecordCounts(product, counts);
  }

  void trash(QStringList &args) {
    if (args.isEmpty()) {
      open(false);
      for (const TrashEntry &e : store->recentlyDeleted()) {
        // The stored time counts microseconds and Qt wants milliseconds: 1500000 becomes 1500. It
        // is shown in the machine's local time, to the minute.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(e.deletedMicros / 1000).toLocalTime();
        line({QString::fromStdString(e.id), when.toString(QStringLiteral("yyyy-MM-dd HH:mm")), QString::fromStdString(e.title),
              entryCounts(e),
              e.how == TrashEntry::How::Sync ? translate(QStringLiteral("deleted on another device"))
                                             : translate(QStringLiteral("deleted here"))});
      }
      return;
    }
    const QString verb = args.takeFirst();
    if (verb == QLatin1String("restore")) {
      expectArgs(args, 1, 1, "trash");
      open(true);
      const std::string id = args[0].toStdString();
      QString title;
      // The title is looked up before putBack runs, while the entry is still in the list. An id
      // that matches no entry leaves it empty.
      for (const TrashEntry &e : store->recentlyDeleted())
        if (e.id == id) title = QString::fromStdString(e.title);
      const RecordStore::PutBack back = runTask(store->putBack(id));
      std::map<std::string, int> counts;
      for (const auto &[table, recordId] : back.records) ++counts[table];
      line({translate(QStringLiteral("Put back")), args[0], title, describeRecordCounts(product, counts)});
      // The notes go to the error side, so standard output keeps its single line about what was
      // put back.
      for (const QString &note : back.notes) io.err += safeSentence(note).toUtf8() + '\n';
    } else if (verb == QLatin1String("empty")) {
      expectArgs(args, 0, 0, "trash");
      open(true);
      runTask(store->emptyTrash());
    } else {
      throw UsageError(QStringLiteral("trash takes restore ENTRY or empty."));
    }
  }

  QStringList textSettings() const {
    // Shared by settings(), which accepts these keys as text, and by complete(), which offers
    // them. decimals is not among them because it is stored as a number and allows only two
    // values; both callers add it themselves.
    QStringList keys = {QStringLiteral("business"), QStringLiteral("address"), QStringLiteral("phone"),
                        QStringLiteral("currency"), QStringLiteral("footer")};
    for (const SettingDefinition &setting : product.settings.texts) keys << QString::fromStdString(setting.key);
    return keys;
  }

  void settings(QStringList &args) {
    const auto pairs = assignments(args);
    const QStringList texts = textSettings();
    // Without pairs the command only shows the settings, so it opens the folder for reading.
    open(!pairs.empty());
    if (!pairs.empty()) {
      // All pairs are applied to this copy and stored by one call after the loop. If the third of
      // three is refused, the first two are not stored either.
      Json settings = store->data().settings;
      for (const auto &[key, text] : pairs) {
        if (texts.contains(key)) {
          settings[key.toStdString()] = text.trimmed().toStdString();
        } else if (key == QLatin1String("decimals")) {
          const QString v = text.trimmed();
          if (v != QLatin1String("0") && v != QLatin1String("2"))
            throw UserError(translate(QStringLiteral("decimals must be 0 or 2.")));
          // Only "0" and "2" get this far, so toInt cannot fail. The setting is stored as a
          // number, not as the typed text.
          settings["decimals"] = v.toInt();
        } else {
          throw UserError(translate(QStringLiteral("There is no setting called {key}; the settings are {keys} and decimals."),
                                    {{QStringLiteral("key"), key}, {QStringLiteral("keys"), texts.join(QStringLiteral(", "))}}));
        }
      }
      runTask(store->updateSettings(settings));
    }
    // Read again after the update, so the listing shows the new state. It prints whatever keys the
    // settings hold, not just those that can be set here.
    const Json &s = store->data().settings;
    for (auto it = s.begin(); it != s.end(); ++it)
      line({QString::fromStdString(it.key()), QString::fromStdString(jsonAsText(it.value()))});
  }

  void sample(QStringList &args) {
    expectArgs(args, 0, 0, "sample");
    open(true);
    runTask(store->loadSampleData());
  }

  void dashboard(QStringList &args) {
    const bool json = takeJsonOption(args);
    expectArgs(args, 0, 0, "dashboard");
    open(false);
    const RecordData &data = store->data();
    const MoneyFormat money = moneyFormatOf(data);
    if (json) {
      Json tiles = Json::array();
      for (const auto &tile : product.dashboardTiles)
        tiles.push_back({{"label", tile.label.toStdString()}, {"value", tile.value(data, money).toStdString()}});
      Json alerts = Json::array();
      for (const auto &alert : product.dashboardAlerts) {
        const auto records = alert.rows(data);
        Json rows = Json::array();
        for (const Record *r : records)
          rows.push_back({{"table", r->tableKey}, {"id", r->id}, {"title", recordTitle(data, r).toStdString()}});
        // The count is taken from records, because rows is moved away within the same expression.
        alerts.push_back({{"title", alert.title.toStdString()}, {"rows", std::move(rows)}, {"count", records.size()}});
      }
      printJson({{"tiles", std::move(tiles)}, {"alerts", std::move(alerts)}});
      return;
    }
    for (const auto &tile : product.dashboardTiles) line({translate(tile.label), tile.value(data, money)});
    for (const auto &alert : product.dashboardAlerts) {
      line({translate(alert.title)});
      const auto rows = alert.rows(data);
      if (rows.empty()) line({translate(alert.emptyText)});
      // The table is looked up for each row by the record's own key, so the same loop serves
      // alerts on different tables.
      for (const Record *r : rows) rowLine(product.tableByKey(r->tableKey), *r);
    }
  }

  const ReportDefinition &findReport(const QString &which) {
    bool isIndex = false;
    const int n = which.toInt(&isIndex);
    // People count reports from 1 and the vector from 0: "2" picks index 1. A number out of range
    // falls through to the titles and then to the refusal.
    if (isIndex && n >= 1 && n <= int(product.reports.size())) return product.reports[std::size_t(n - 1)];
    for (const auto &r : product.reports)
      if (r.title == which) return r;
    throw UserError(translate(QStringLiteral("There is no report {name}; give its number (1 to {count}) or its exact title."),
                              {{QStringLiteral("name"), which}, {QStringLiteral("count"), QString::number(product.reports.size())}}));
  }

  // Writes a whole file in one step: a failed write leaves any earlier file as it was.
  static void writeFile(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    // A short write counts as a failure too, hence the comparison with the full size. QSaveFile
    // puts the new content in place only in commit(); without it, the object discards what it
    // wrote.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
      throw UserError(translate(QStringLiteral("Could not write {file}: {reason}."),
                                {{QStringLiteral("file"), path}, {QStringLiteral("reason"), file.errorString()}}));
  }

  // "--pdf FILE" or "--csv FILE" after a command's own arguments.
  static std::optional<std::pair<QString, QString>> outputOption(QStringList &args, const QStringList &allowed) {
    // Only the last two words are looked at, so the option must close the command. From "2 --csv
    // out.csv" it returns --csv with out.csv and leaves "2". An option placed elsewhere stays in
    // args, and the caller's count of its arguments then refuses it.
    if (args.size() < 2 || !allowed.contains(args[args.size() - 2])) return std::nullopt;
    const QString file = args.takeLast();
    const QString option = args.takeLast();
    return std::make_pair(option, file);
  }

  // A report cell as its value, the way the CSV export writes it: numbers stay numbers, dates are
  // yyyy-MM-dd, texts are not translated.
  static Json cellJson(const Cell &cell) {
    // JSON has no way to write infinity or NaN, so such numbers become null, as do invalid dates
    // and empty cells. The last branch takes whatever is left as text, so a new type in Cell needs
    // its own branch above unless it converts like a string.
    return std::visit(
        [](const auto &v) -> Json {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) return nullptr;
          else if constexpr (std::is_same_v<T, qint64>) return v;
          else if constexpr (std::is_same_v<T, double>) return std::isfinite(v) ? Json(v) : Json(nullptr);
          else if constexpr (std::is_same_v<T, QDate>) return v.isValid() ? Json(isoDate(v).toStdString()) : Json(nullptr);
          else return v.toStdString();
        },
        cell);
  }

  void report(QStringList &args) {
    const bool json = takeJsonOption(args);
    const auto output = outputOption(args, {QStringLiteral("--pdf"), QStringLiteral("--csv")});
    // This refusal, the argument count and the search for the report all come before open(), so a
    // mistyped command does not read the data folder.
    if (json && output) throw UsageError(QStringLiteral("--json prints to standard output, so it cannot go with %1.").arg(output->first));
    expectArgs(args, 1, 1, "report");
    const ReportDefinition &def = findReport(args[0]);
    open(false);
    const ReportResult result = def.build(store->data());
    const MoneyFormat money = moneyFormatOf(store->data());
    if (output && output->first == QLatin1String("--pdf")) {
      writeFile(output->second, composePdf(reportPrintDocument(def, result, money), letterheadOf(store->data())));
      return;
    }
    if (output) {
      writeFile(output->second, reportCsv(def, result).bytes);
      return;
    }
    if (json) {
      // One value per heading, as in every other form of the report.
      auto values = [&](const std::vector<Cell> &row) {
        Json out = Json::array();
        // With four headings and a row of three cells, the fourth value is null; cells beyond the
        // headings are left out. The totals row goes through the same function, so it lines up
        // with the columns.
        for (std::size_t i = 0; i < std::size_t(result.headings.size()); ++i) out.push_back(i < row.size() ? cellJson(row[i]) : Json(nullptr));
        return out;
      };
      Json columns = Json::array();
      for (const auto &h : result.headings) columns.push_back(jsonString(h));
      Json rows = Json::array();
      for (const auto &row : result.rows) rows.push_back(values(row));
      printJson({{"title", def.title.toStdString()},
                 {"columns", std::move(columns)},
                 {"rows", std::move(rows)},
                 {"totals", result.totalsRow ? values(*result.totalsRow) : Json(nullptr)}});
      return;
    }
    QStringList headings;
    for (const auto &h : result.headings) headings << translate(h);
    line(headings);
    // The text form of the same rule, with an empty text in place of null. moneyColumns holds
    // column positions, which is why the index is passed along with the cell.
    auto cells = [&](const std::vector<Cell> &row) {
      QStringList texts;
      for (int i = 0; i < result.headings.size(); ++i)
        texts << (std::size_t(i) < row.size() ? reportCellText(row[std::size_t(i)], result.moneyColumns.count(i) > 0, money) : QString());
      return texts;
    };
    for (const auto &row : result.rows) line(cells(row));
    if (result.totalsRow) line(cells(*result.totalsRow));
  }

  // The vehicles due for service, with the message and the links "Send reminder" would open;
  // nothing is sent or recorded.
  void reminders(QStringList &args) {
    const bool json = takeJsonOption(args);
    expectArgs(args, 0, 0, "reminders");
    open(false);
    const RecordData &data = store->data();
    Json rows = Json::array();
    // Each entry points at its vehicle inside the loaded store, so the store must not change while
    // the loop runs.
    for (const DueService &due : dueServices(data, today())) {
      const Record &v = *due.vehicle;
      // The fixed C locale is passed instead of the system's, so the wording does not depend on
      // the machine's regional settings.
      const QString message = reminderMessage(data, due, QLocale::c());
      const InternationalPhone phone = ownerPhone(data, v);
      // An owner without a usable number gets two empty links. toEncoded() yields plain ASCII with
      // the other characters percent-encoded, so reading it as Latin-1 loses nothing.
      const QString whatsApp = phone.digits.isEmpty() ? QString() : QString::fromLatin1(whatsAppLink(phone.digits, message).toEncoded());
      const QString sms = phone.digits.isEmpty() ? QString() : QString::fromLatin1(smsLink(phone.digits, message).toEncoded());
      const auto sent = dateValue(v, reminderSentField);
      // The text line has nine fields. Without a usable number, the eighth carries the reason
      // instead of the WhatsApp link and the ninth is empty; the JSON form has a separate
      // "problem" key for it.
      if (!json) {
        line({QString::fromStdString(v.id), recordTitle(data, &v), textValue(v, "owner"), displayDate(due.date),
              QString::number(due.days), sent ? displayDate(*sent) : dash, message,
              phone.digits.isEmpty() ? phone.problem.shown() : whatsApp, sms});
        continue;
      }
      rows.push_back({{"id", v.id},
                      {"title", recordTitle(data, &v).toStdString()},
                      {"owner", textOrNull(textValue(v, "owner"))},
                      {"phone", textOrNull(textValue(v, "phone"))},
                      {"due", isoDate(due.date).toStdString()},
                      {"days", due.days},
                      {"sent", sent ? Json(isoDate(*sent).toStdString()) : Json(nullptr)},
                      {"message", message.toStdString()},
                      {"whatsapp", textOrNull(whatsApp)},
                      {"sms", textOrNull(sms)},
                      {"problem", phone.problem.isEmpty() ? Json(nullptr) : Json(phone.problem.english().toStdString())}});
    }
    if (json) printJson(rows);
  }

  void print(QStringList &args) {
    // Taken off the end first, so that the count below sees just the table, the record and the
    // template.
    const auto output = outputOption(args, {QStringLiteral("--pdf")});
    if (!output) throw UsageError(QStringLiteral("print needs --pdf FILE."));
    expectArgs(args, 3, 3, "print");
    const TableDefinition &t = table(args[0]);
    open(false);
    const Record &r = record(t, args[1]);
    // Templates are compared by their untranslated label without regard to case. The pointer
    // refers to the product definition, which outlives the command.
    const PrintTemplate *chosen = nullptr;
    for (const auto &p : t.printTemplates)
      if (p.label.compare(args[2], Qt::CaseInsensitive) == 0) chosen = &p;
    if (!chosen) {
      QStringList labels;
      for (const auto &p : t.printTemplates) labels << p.label;
      throw UserError(translate(QStringLiteral("{table} have no template called {name}; the templates are {labels}."),
                                {{QStringLiteral("table"), translate(t.pluralLabel)},
                                 {QStringLiteral("name"), args[2]},
                                 {QStringLiteral("labels"), labels.isEmpty() ? translate(QStringLiteral("none")) : labels.join(QStringLiteral(", "))}}));
    }
    writeFile(output->second, composePdf(chosen->build(r, store->data()), letterheadOf(store->data())));
  }

  void exportTable(QStringList &args) {
    expectArgs(args, 2, 2, "export");
    const TableDefinition &t = table(args[0]);
    open(false);
    writeFile(args[1], tableCsv(store->data(), t).bytes);
  }

  void backup(QStringList &args) {
    expectArgs(args, 1, 1, "backup");
    const QString path = args[0];
    // Tested before the data folder is opened, so a wrong target is refused without any loading.
    if (QFileInfo(path).isDir())
      throw UserError(translate(QStringLiteral("{file} is a folder, so the backup was not written."), {{QStringLiteral("file"), path}}));
    open(false);
    writeFile(path, backupBytes(store->data()));
  }

  void importFile(QStringList &args) {
    const bool trial = args.removeAll(QStringLiteral("--dry-run")) > 0;
    expectArgs(args, 2, 2, "import");
    const TableDefinition &t = table(args[0]);
    // The file is read and parsed before the data folder is opened, so a bad file never takes the
    // lock and other programs are not kept waiting during the reading.
    const QByteArray bytes = readChosenFileNow(ChosenFile{args[1], -1}, maxOpenedFileBytes);
    ImportSheet sheet;
    sheet = readImportFile(QFileInfo(args[1]).fileName(), bytes);
    open(!trial);
    // The conversion takes lookups from the stored data, so it has to come after open(), for a
    // trial as well.
    ConvertedRows rows = convertRows(t, sheet, importLookups(store->data(), t));
    if (trial) {
      // Collected apart from io.out and added only at the end. If the trial batch is refused,
      // standard output stays empty instead of showing half a preview.
      QByteArray shown;
      // The result is indexed by field: columns[f] is the position of the sheet column that fills
      // field f, and a negative value means no column does, shown as a dash.
      const std::vector<int> columns = matchColumns(t, sheet);
      for (std::size_t f = 0; f < t.fields.size(); ++f)
        shown += (translate(t.fields[f].label) + QLatin1Char('\t') +
                  (columns[f] < 0 ? dash : sheet.columnKeys[columns[f]]) + QLatin1Char('\n')).toUtf8();
      // The values as they would be stored; the id and number are given when written.
      for (std::size_t i = 0; i < rows.values.size() && i < 5; ++i) shown += QByteArray::fromStdString(jsonText(rows.values[i])) + '\n';
      // Counted now because the values are moved into the trial batch on the next line. The batch
      // itself is thrown away; only the errors it raises matter.
      const int count = int(rows.values.size());
      (void)importBatch(*store, t, std::move(rows.values), rows.unconverted); // refuses what the import would
      io.out += shown + importOutcome(t, count, rows, sheet.reading, true).toUtf8() + '\n';
      return;
    }
    const int added = runTask(addImportedRows(*store, t, std::move(rows.values), rows.unconverted));
    io.out += importOutcome(t, added, rows, sheet.reading).toUtf8() + '\n';
  }

  void restore(QStringList &args) {
    expectArgs(args, 1, 1, "restore");
    // The size limit comes from the product definition, so the file can be read before the folder
    // is opened and locked for writing.
    const QByteArray bytes = readChosenFileNow(ChosenFile{args[0], -1}, maxBackupBytes(product));
    open(true);
    const QString said = runTask(restoreBackup(*store, bytes));
    io.out += said.toUtf8() + '\n';
  }

  void sync(QStringList &args) {
    if (args.isEmpty()) throw UsageError(QStringLiteral("Wrong arguments for sync."));
    // Only status opens the folder for reading. The other words, now and off among them, take the
    // write lock.
    RecordStore &opened = open(args.first() != QLatin1String("status"));
    // The cast is unchecked. It rests on open() asking for the service's sync for each command, so
    // offering another kind of engine there means changing this line too.
    auto &running = static_cast<ServiceSyncEngine &>(*opened.syncEngine());
    try {
      runSyncCommand(opened, running, args, SyncCommandIo{io.out, io.err, io.readLine});
    } catch (const std::invalid_argument &) {
      // Turned into the error for wrong usage, so that run() adds the usage text and returns 2.
      // Other exceptions pass through as they are.
      throw UsageError(QStringLiteral("Wrong arguments for sync."));
    }
  }

  // The form of an action, filled from the command line: the form's initial values, overridden by
  // KEY=TEXT, read and validated as the form reads them.
  QCoro::Task<std::optional<Json>> commandLineForm(std::vector<std::pair<QString, QString>> given,
                                                   std::vector<FieldDefinition> fields, Json initial) {
    // This is a coroutine, so its parameters are taken by value: they are kept in its frame, where
    // references to a caller's temporaries could dangle. Unknown keys are refused before any field
    // is read.
    Json values = Json::object();
    for (const auto &[key, text] : given) {
      bool known = false;
      for (const auto &f : fields) known = known || f.key == key.toStdString();
      if (!known) {
        QStringList keys;
        for (const auto &f : fields) keys << QString::fromStdString(f.key);
        throw UserError(translate(QStringLiteral("This form has no field called {key}; its fields are {keys}."),
                                  {{QStringLiteral("key"), key}, {QStringLiteral("keys"), keys.join(QStringLiteral(", "))}}));
      }
    }
    for (const auto &f : fields) {
      // When a key is given twice, the later text replaces the earlier one.
      std::optional<QString> typed;
      for (const auto &[key, text] : given)
        if (key.toStdString() == f.key) typed = text;
      const auto init = initial.find(f.key);
      const bool hasInitial = init != initial.end() && !init->is_null();
      // A choice, date or other field that is not text-like and was not typed keeps its initial
      // value as stored, without a detour through text. If it has none, a required field is
      // refused and an optional one gets no key at all in the result.
      if (!typed && !isTextLike(f.type)) {
        if (hasInitial) values[f.key] = *init;
        else if (f.required) throw fieldError(f, translate(QStringLiteral("Required")));
        continue;
      }
      QString text;
      // A typed text wins over the initial value. An initial number without a fraction is written
      // plainly, 1500.0 as "1500", while 12.5 goes through jsonAsText. The text is then read and
      // checked below just like typed input, so an initial value that breaks the field's rules is
      // refused too.
      if (typed) text = *typed;
      else if (hasInitial)
        text = init->is_number() && init->get<double>() == std::floor(init->get<double>())
                   ? QString::number(qint64(init->get<double>()))
                   : QString::fromStdString(jsonAsText(*init));
      auto value = readFieldInput(store->data(), f, text);
      if (auto error = std::get_if<QString>(&value)) throw fieldError(f, *error);
      values[f.key] = std::get<Json>(value);
    }
    // The result always holds a value, because each refusal above leaves by an exception.
    co_return values;
  }

  // An action's forms are answered from the command's KEY=TEXT arguments; it confirms by itself,
  // the command having been typed on purpose.
  class CommandLinePrompts : public ActionPrompts {
  public:
    // Keeps a reference to the Cli, whose open store the form needs for reading values, and its
    // own copy of the pairs.
    CommandLinePrompts(Cli &cli, std::vector<std::pair<QString, QString>> given) : cli(cli), given(std::move(given)) {}
    QCoro::Task<std::optional<Json>> openForm(QString, std::vector<FieldDefinition> fields, Json initial, QString) override {
      // The pairs are copied rather than moved, so they are still there if the action opens
      // another form.
      return cli.commandLineForm(given, std::move(fields), std::move(initial));
    }
    QCoro::Task<bool> confirm(QString, QString, QString) override { co_return true; }

  private:
    Cli &cli;
    std::vector<std::pair<QString, QString>> given;
  };

  void action(QStringList &args) {
    expectArgs(args, 3, -1, "action");
    const TableDefinition &t = table(args.takeFirst());
    const QString name = args.takeFirst();
    const QString label = args.takeFirst();
    const auto given = assignments(args);
    open(true);
    const Record &r = record(t, name);
    const RecordAction *chosen = nullptr;
    // The label may be typed in English or in the current language, in any case. A script can thus
    // use the labels show gives in JSON, a person those on the screen.
    for (const auto &a : t.actions)
      if (a.label.compare(label, Qt::CaseInsensitive) == 0 || translate(a.label).compare(label, Qt::CaseInsensitive) == 0)
        chosen = &a;
    if (!chosen)
      throw UserError(translate(QStringLiteral("{table} have no action called {label}."),
                                {{QStringLiteral("table"), translate(t.pluralLabel)}, {QStringLiteral("label"), label}}));
    // The visibility test is repeated on the record as it is now, so an action cannot be run on a
    // record for which show would not list it.
    if (!chosen->isVisible || !chosen->isVisible(r, store->data()))
      throw UserError(translate(QStringLiteral("{action} is not offered for {name} now."),
                                {{QStringLiteral("action"), translate(chosen->label)},
                                 {QStringLiteral("name"), recordTitle(store->data(), &r)}}));
    CommandLinePrompts prompts(*this, given);
    ActionContext context;
    context.store = store.get();
    context.record = r;
    context.prompts = &prompts;
    // runTask returns only when the action is done. That matters because the context holds
    // pointers to prompts, a local object here, and to the store.
    runTask(chosen->run(std::move(context)));
  }

  // The words the shell completion offers, one a line, from the program itself so they follow the
  // product it was built with. Not in the usage: it is for the completion script. It never opens
  // the data folder, which may not exist yet while a command line is being typed.
  void complete(QStringList &args) {
    static const QStringList ofProduct = {QStringLiteral("commands"), QStringLiteral("tables"), QStringLiteral("reports"),
                                          QStringLiteral("settings")};
    static const QStringList ofATable = {QStringLiteral("fields"), QStringLiteral("filters"), QStringLiteral("templates"),
                                         QStringLiteral("actions")};
    const QString what = args.value(0);
    // Words about the product stand alone, words about a table need its key. The test of the size
    // matters further down: it guarantees that t is set in each branch that uses it.
    if (!(ofProduct.contains(what) && args.size() == 1) && !(ofATable.contains(what) && args.size() == 2))
      throw UsageError(QStringLiteral("complete lists the commands, tables, reports or settings, or the fields, filters, "
                                      "templates or actions of one table."));
    const TableDefinition *t = args.size() == 2 ? &table(args[1]) : nullptr;
    QStringList words;
    if (what == QLatin1String("commands")) {
      // run() has filled the map before it calls any handler. As a std::map it yields the commands
      // in sorted order, not in that of the usage text.
      for (const auto &entry : commands)
        if (entry.first != QLatin1String("complete")) words << entry.first;
    } else if (what == QLatin1String("tables")) {
      for (const auto &table : product.tables) words << QString::fromStdString(table.key);
    } else if (what == QLatin1String("reports")) {
      for (const auto &r : product.reports) words << r.title; // in order: line N is report N
    } else if (what == QLatin1String("settings")) {
      words = textSettings() + QStringList{QStringLiteral("decimals")};
    } else if (what == QLatin1String("fields")) {
      for (const auto &f : t->fields) words << QString::fromStdString(f.key);
    } else if (what == QLatin1String("filters")) {
      // A table without a filter field prints nothing, which the completion sees as no suggestions
      // rather than an error.
      if (const FieldDefinition *f = filterField(*t)) words = f->options;
    } else if (what == QLatin1String("templates")) {
      for (const auto &p : t->printTemplates) words << p.label;
    } else {
      // Only actions can reach this branch; any other word was refused at the top.
      for (const auto &a : t->actions) words << a.label;
    }
    for (const auto &w : words) line({w});
  }
};

} // namespace

// Each call works on a fresh Cli, which is destroyed when the call ends. Options, store and lock
// therefore do not carry over from one call to the next.
int runCli(const QStringList &args, CliOutput &io) { return Cli(io).run(args); }

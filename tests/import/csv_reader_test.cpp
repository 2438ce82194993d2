// Delimited text as spreadsheet programs save it: encodings, dialects, hostile quoting, the row
// limit; the header keys shared with the workbook reader; and which reader a file goes to.

#include "csv_reader.h"
#include "import_file.h"
#include "import_sheet.h"

#include <QTest>

#include <functional>

namespace {

// Rows as one readable line: [a|b][c|d], with line breaks, tabs and byte order marks visible.
QString show(const std::vector<QStringList> &rows) {
  // No rows give an empty string. Bars and backslashes inside cells are not escaped, so a cell
  // holding the two characters \n looks the same as one holding a line feed.
  QString out;
  for (const QStringList &row : rows) {
    QStringList cells;
    // A copy, because replace changes the string in place and the rows are const.
    for (QString cell : row) {
      cell.replace(QLatin1Char('\r'), QLatin1String("\\r"));
      cell.replace(QLatin1Char('\n'), QLatin1String("\\n"));
      cell.replace(QLatin1Char('\t'), QLatin1String("\\t"));
      cell.replace(QChar(0xFEFF), QLatin1String("\\ufeff"));
      cells.append(cell);
    }
    out += QLatin1Char('[') + cells.join(QLatin1Char('|')) + QLatin1Char(']');
  }
  return out;
}

QByteArray utf16le(const QString &text) {
  // The length is given explicitly and the code units are written one by one, so a lone surrogate
  // reaches the reader unchanged and a character outside the basic plane becomes its two units.
  QByteArray out("\xFF\xFE", 2);
  for (QChar c : text) {
    out.append(char(c.unicode() & 0xFF));
    out.append(char(c.unicode() >> 8));
  }
  return out;
}

QString errorOf(const std::function<void()> &work) {
  try {
    work();
  } catch (const ImportError &e) {
    // An empty result stands for success, so a refusal with an empty message would look the same
    // as none. Exceptions of other types pass through.
    return e.message();
  }
  return {};
}

// n rows of one column each, the first the header.
QByteArray manyRows(int n, const QByteArray &tail = {}) {
  QByteArray out = "h\n";
  // The modulo keeps each number to at most three digits, so with its line feed a row takes no
  // more than four bytes. For n = 3 the text is h, 1 and 2, each on its own line.
  out.reserve(n * 4 + tail.size());
  for (int i = 1; i < n; ++i) out += QByteArray::number(i % 1000) + '\n';
  return out + tail;
}

const QString needsRows = QStringLiteral("The file needs a header row and at least one data row.");
const QString tooManyRows = QStringLiteral("The file has more than 200000 rows.");

} // namespace

class CsvReaderTest : public QObject {
  Q_OBJECT

private slots:
  void decoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("rows");
    const QString accented = QString::fromUtf8("Name,City\nJosé,Zürich\n");
    // The added x leaves half a code unit at the end, which must not become a character or a row.
    QTest::newRow("utf-16 le with bom, odd last byte ignored")
        << utf16le(QString::fromUtf8("Name,City\nJosé,Zürich 🚗\n")) + 'x'
        << QString::fromUtf8("[Name|City][José|Zürich 🚗]");
    QTest::newRow("utf-16 lone surrogate passes")
        << utf16le(QStringLiteral("a,b\n") + QChar(0xD800) + QStringLiteral("x,y")) << QStringLiteral("[a|b][") + QChar(0xD800) + QStringLiteral("x|y]");
    QTest::newRow("utf-16 bom only") << QByteArray("\xFF\xFE") << QString();
    QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF") + accented.toUtf8()
                                    << QString::fromUtf8("[Name|City][José|Zürich]");
    QTest::newRow("utf-8 without bom") << accented.toUtf8() << QString::fromUtf8("[Name|City][José|Zürich]");
    // Only the first mark is removed; the second stays as U+FEFF in the first cell.
    QTest::newRow("a second bom is text") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") + "a,b\n1,2"
                                          << QStringLiteral("[\\ufeffa|b][1|2]");
    // The literal is split after \xE8 because the letters c and e are hex digits and would
    // otherwise be read as part of the escape.
    QTest::newRow("latin-1 accented letters") << QByteArray("Pi\xE8" "ce;Prix\nCaf\xE9;3,50\n")
                                              << QString::fromUtf8("[Pièce|Prix][Café|3,50]");
    // EF followed by the letter v is not valid UTF-8, so everything after the mark is read as
    // Latin-1, where EF is ï. The mark itself does not come back as text.
    QTest::newRow("invalid after bom: latin-1 of the rest") << QByteArray("\xEF\xBB\xBFna\xEFve,x\n1,2")
                                                           << QString::fromUtf8("[naïve|x][1|2]");
    QTest::newRow("sequence cut short at the end") << QByteArray("a,b\n1,\xC3") << QString::fromUtf8("[a|b][1|Ã]");
    // ED A0 80 would decode to U+D800, which UTF-8 forbids, so the three bytes become three
    // Latin-1 characters.
    QTest::newRow("encoded surrogate is not utf-8") << QByteArray("a,b\n1,\xED\xA0\x80")
                                                    << QString::fromUtf8("[a|b][1|í\u00A0\u0080]");
    QTest::newRow("overlong form is not utf-8") << QByteArray("a,b\n1,\xC0\xAF") << QString::fromUtf8("[a|b][1|À¯]");
    QTest::newRow("big-endian mark is not utf-16") << QByteArray("\xFE\xFF" "a,b") << QString::fromUtf8("[þÿa|b]");
  }
  void decoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rows);
    QCOMPARE(show(readDelimitedRows(bytes)), rows);
  }

  void delimiter_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("rows");
    // There are six semicolons against three commas, so the decimal commas stay inside their
    // cells.
    QTest::newRow("semicolons with decimal commas") << QByteArray("Part;Price;Qty\nOil;12,50;1,5\nFilter;3,20;2\n")
                                                    << QStringLiteral("[Part|Price|Qty][Oil|12,50|1,5][Filter|3,20|2]");
    QTest::newRow("tabs") << QByteArray("a\tb\tc\n1\t2,5\t3") << QStringLiteral("[a|b|c][1|2,5|3]");
    // Outside quotes there are two semicolons and no comma. Counting the quoted ones would give
    // three commas and the wrong choice.
    QTest::newRow("quoted delimiters not counted") << QByteArray("\"a,b,c\";x\n1;\"2,3\"")
                                                   << QStringLiteral("[a,b,c|x][1|2,3]");
    // If the quote state were reset at the line break, the second line would show two commas and
    // hide its semicolon, and the comma would win by two to one.
    QTest::newRow("quotes carry over a line break") << QByteArray("\"a\nb,c,d\";x\n1;2")
                                                    << QStringLiteral("[a\\nb,c,d|x][1|2]");
    QTest::newRow("tie: comma before semicolon") << QByteArray("a,b;c\n") << QStringLiteral("[a|b;c]");
    QTest::newRow("tie: semicolon before tab") << QByteArray("a;b\tc\n") << QStringLiteral("[a|b\\tc]");
    // The first eight lines hold no delimiter, so the comma is taken by default and the semicolon
    // on the ninth line remains text.
    QTest::newRow("none: comma, for later lines") << QByteArray("a\nb\nc\nd\ne\nf\ng\nh\nx;y,z\n")
                                                  << QStringLiteral("[a][b][c][d][e][f][g][h][x;y|z]");
    QByteArray eight;
    for (int i = 0; i < 8; ++i) eight += "a;b\r\n";
    // Eight semicolons stand against nine commas on the ninth line, so counting that line would
    // turn the choice around.
    QTest::newRow("only the first 8 lines count") << eight + "1,2,3,4,5,6,7,8,9,0\n"
                                                  << QStringLiteral("[a|b][a|b][a|b][a|b][a|b][a|b][a|b][a|b]"
                                                                    "[1,2,3,4,5,6,7,8,9,0]");
  }
  void delimiter() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rows);
    QCOMPARE(show(readDelimitedRows(bytes)), rows);
  }

  void splitting_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("rows");
    QTest::newRow("quoted line breaks") << QByteArray("a,b\n\"line 1\r\nline 2\",x\n")
                                        << QStringLiteral("[a|b][line 1\\r\\nline 2|x]");
    QTest::newRow("crlf leaves no cr") << QByteArray("a,b\r\nc,\"d\"\r\n") << QStringLiteral("[a|b][c|d]");
    // The carriage return next to the line feed belongs to the line end; the one before it is
    // content.
    QTest::newRow("only one cr removed") << QByteArray("a,b\r\r\n") << QStringLiteral("[a|b\\r]");
    QTest::newRow("cr before a delimiter stays") << QByteArray("a\r,b\n") << QStringLiteral("[a\\r|b]");
    // A carriage return alone does not end a row, though one at the very end of the input is
    // dropped.
    QTest::newRow("cr-only line ends are one row") << QByteArray("h1,h2\rv1,v2\r") << QStringLiteral("[h1|h2\\rv1|v2]");
    // A line counts as blank when all its cells are empty or white space, even if they are quoted,
    // so only two rows remain.
    QTest::newRow("blank and delimiter-only lines anywhere")
        << QByteArray("\n , ,\na,b\n\n,,\r\n\"\",\" \"\nc,d\n \t \n") << QStringLiteral("[a|b][c|d]");
    // A quote opens and closes quoting anywhere in a field and is itself dropped, so the comma in
    // y,z does not split.
    QTest::newRow("mid-field quotes") << QByteArray("a\"b\"c,x\"y,z\"w\n") << QStringLiteral("[abc|xy,zw]");
    QTest::newRow("doubled quotes") << QByteArray("\"say \"\"hi\"\"\",\"\"\"\"\n") << QStringLiteral("[say \"hi\"|\"]");
    QTest::newRow("quote left open runs to the end") << QByteArray("a,\"b\nc,d") << QStringLiteral("[a|b\\nc,d]");
    QTest::newRow("last line without lf") << QByteArray("a,b\nc,d") << QStringLiteral("[a|b][c|d]");
    // The delimiter at the end of the line starts a third, empty field.
    QTest::newRow("fields not trimmed, empty last field") << QByteArray(" a , b ,\n") << QStringLiteral("[ a | b |]");
  }
  void splitting() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rows);
    QCOMPARE(show(readDelimitedRows(bytes)), rows);
  }

  void refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // The whole text is a single row, which is taken as the header and leaves no data.
    QTest::newRow("cr-only file") << QByteArray("h1,h2\rv1,v2\r") << needsRows;
    QTest::newRow("header only") << QByteArray("a,b\n\n , \n") << needsRows;
    QTest::newRow("nothing but blank lines") << QByteArray("\r\n\r\n") << needsRows;
  }
  void refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QCOMPARE(errorOf([&] { readDelimitedText(bytes); }), error);
  }

  void rowLimit_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // The header is not part of the limit: 200001 lines are 200000 data rows.
    QTest::newRow("header and 200000 rows") << manyRows(200001) << QString();
    QTest::newRow("at the limit, blank lines after") << manyRows(200001, "\n , \n\n") << QString();
    QTest::newRow("one more") << manyRows(200002) << tooManyRows;
    // The tail follows a line feed, so x is a row of its own and must be counted although nothing
    // ends it.
    QTest::newRow("one more without a last lf") << manyRows(200001, "x") << tooManyRows;
  }
  void rowLimit() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    std::size_t rows = 0;
    // The count is set inside the lambda and stays 0 when the text is refused, so it is compared
    // only when no error is expected.
    QCOMPARE(errorOf([&] { rows = readDelimitedText(bytes).rows.size(); }), error);
    if (error.isEmpty()) QCOMPARE(rows, std::size_t(200000));
  }

  void keys_data() {
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("keys");
    // Case, white space and underscores are dropped before comparing, so all three headers reduce
    // to the same key and the later ones get numbers from 2.
    QTest::newRow("same key in other spellings")
        << QStringList{"Customer Name", "customer_name", "  CUSTOMER \t name "}
        << QStringList{"customername", "customername_2", "customername_3"};
    QTest::newRow("repeats numbered") << QStringList{"name", "Name", "x", "NAME"}
                                      << QStringList{"name", "name_2", "x", "name_3"};
    // The number is the column's position counted from 1. Arabic letters are not kept, so the last
    // header is treated like an empty one.
    QTest::newRow("nothing left: column number") << QStringList{"a", "", "***", QString::fromUtf8("الاسم")}
                                                 << QStringList{"a", "column2", "column3", "column4"};
    // "Proto Type" becomes reserved only once it is reduced, while "__proto__" is refused although
    // its reduced form, proto, is allowed. Both forms of a header therefore matter.
    QTest::newRow("reserved words") << QStringList{"__proto__", "Prototype", " CONSTRUCTOR ", "Proto Type", "proto"}
                                    << QStringList{"column_1", "column_2", "column_3", "column_4", "proto"};
    // Letters outside a to z are dropped and not replaced by a similar one: ö and ß vanish,
    // leaving grekg.
    QTest::newRow("letters and digits only") << QStringList{QString::fromUtf8("Größe (kg)"), "Price 2024 €"}
                                             << QStringList{"grekg", "price2024"};
    // The reserved word takes column_2 from its position, so the repeated "column" has to move on
    // to column_3. "Column 3" reduces to column3, which is a different key because it has no
    // underscore.
    QTest::newRow("made keys stay unique") << QStringList{"column", "constructor", "column", "Column 3", ""}
                                           << QStringList{"column", "column_2", "column_3", "column3", "column5"};
    QTest::newRow("repeat of a column number") << QStringList{"column3", "x", ""}
                                               << QStringList{"column3", "x", "column3_2"};
  }
  void keys() {
    QFETCH(QStringList, header);
    QFETCH(QStringList, keys);
    // The row with v is there only because a header without data is refused.
    QCOMPARE(buildSheet({header, QStringList{"v"}}).columnKeys, keys);
  }

  void sheetRows_data() {
    QTest::addColumn<QList<QStringList>>("data");
    QTest::addColumn<QString>("rows");
    using Rows = QList<QStringList>;
    QTest::newRow("cells trimmed") << Rows{{" 1 ", "\t2\r\n", QString::fromUtf8("\u00A03")}} << QStringLiteral("[1|2|3]");
    // Missing cells are filled with empty ones up to the header's width, while the row without
    // cells counts as blank and is skipped.
    QTest::newRow("short rows filled") << Rows{{"1"}, {}, {"", "2"}} << QStringLiteral("[1||][|2|]");
    QTest::newRow("cells beyond the header dropped") << Rows{{"1", "2", "3", "4"}} << QStringLiteral("[1|2|3]");
    // Blankness is judged before the row is cut to the header's width, so the x keeps a row whose
    // three remaining cells are empty.
    QTest::newRow("content only beyond the header") << Rows{{" ", "", "", "x"}} << QStringLiteral("[||]");
    QTest::newRow("blank rows skipped") << Rows{{" ", "", "\t", " "}, {"", "a"}, {"\n"}} << QStringLiteral("[|a|]");
    // Blank data rows leave a sheet without rows but cause no refusal, unlike a header that has
    // nothing after it.
    QTest::newRow("every data row blank") << Rows{{" "}} << QString();
  }
  void sheetRows() {
    QFETCH(QList<QStringList>, data);
    QFETCH(QString, rows);
    SheetRows input{QStringList{"a", "b", "c"}};
    input.insert(input.end(), data.begin(), data.end());
    const ImportSheet sheet = buildSheet(input);
    QCOMPARE(sheet.columnKeys, (QStringList{"a", "b", "c"}));
    QCOMPARE(show(sheet.rows), rows);
  }

  void tooFewRows() {
    QCOMPARE(errorOf([] { buildSheet({}); }), needsRows);
    QCOMPARE(errorOf([] { buildSheet({QStringList{"a", "b"}}); }), needsRows);
  }

  void endToEnd() {
    // Passes one text through every stage: the mark goes, the quoted semicolon does not split, and
    // trimming removes the outer spaces but keeps the line break inside the last cell.
    const ImportSheet sheet =
        readDelimitedText(QByteArray("\xEF\xBB\xBF Reg No ;Customer Name;Notes\r\n AB12 CDE ;\"Lee; Sam\";\"a\r\nb\"\r\n"));
    QCOMPARE(sheet.columnKeys, (QStringList{"regno", "customername", "notes"}));
    QCOMPARE(show(sheet.rows), QStringLiteral("[AB12 CDE|Lee; Sam|a\\r\\nb]"));
  }

  void dispatch_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("outcome"); // the error, "workbook", or the rows read as text
    const QByteArray text = "a,b\n1,2\n";
    QTest::newRow("empty") << "jobs.csv" << QByteArray() << "The file is empty.";
    QTest::newRow("empty workbook") << "jobs.xlsx" << QByteArray() << "The file is empty.";
    QTest::newRow("too large") << "jobs.csv" << QByteArray(15 * 1024 * 1024 + 1, 'a')
                               << "The file is larger than 15 MB.";
    // The header line takes two bytes, so the filler brings the file to exactly 15 * 1024 * 1024
    // bytes.
    QTest::newRow("largest allowed") << "jobs.csv" << QByteArray("h\n") + QByteArray(15 * 1024 * 1024 - 2, 'a')
                                     << "[" + QString(15 * 1024 * 1024 - 2, QLatin1Char('a')) + "]";
    // Refused by its name, in either case of letters, although the bytes would read well as text.
    QTest::newRow("old workbook") << "Jobs.XLS" << text
                                  << "Old .xls files are not supported. Save the file as .xlsx or .csv.";
    QTest::newRow("workbook by name") << "jobs.xlsx" << text << "workbook";
    QTest::newRow("macro workbook by name") << "C:/Data/JOBS.XLSM" << text << "workbook";
    // PK also begins a ZIP archive, so these bytes go to the workbook reader whatever the file is
    // called. The next case has only four bytes and stays text.
    QTest::newRow("workbook by its first bytes") << "jobs.txt" << QByteArray("PK,x\n1,2\n") << "workbook";
    QTest::newRow("PK under 5 bytes is text") << "jobs.txt" << QByteArray("PK\n1") << "[1]";
    // Only the last extension decides, so .xls in the middle of the name does not matter.
    QTest::newRow("text") << "jobs.xls.csv" << text << "[1|2]";
    QTest::newRow("any other name is text") << "jobs" << text << "[1|2]";
  }
  void dispatch() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, outcome);
    QString got;
    try {
      got = show(readImportFile(name, bytes).rows);
    } catch (const ImportError &e) {
      got = e.message();
    }
    if (outcome == QLatin1String("workbook")) {
      // Read as text these bytes make a sheet, so a refusal shows the workbook reader had them.
      QCOMPARE(show(readDelimitedText(bytes).rows), QStringLiteral("[1|2]"));
      // Only the text result is ruled out, so the workbook reader's wording can change without
      // breaking this test.
      QVERIFY2(got != QStringLiteral("[1|2]"), qPrintable(got));
    } else {
      QCOMPARE(got, outcome);
    }
  }
};

// No application object is created, since these tests call plain functions and need no event loop.
QTEST_APPLESS_MAIN(CsvReaderTest)
#include "csv_reader_test.moc"

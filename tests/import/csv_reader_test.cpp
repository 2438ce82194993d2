// Delimited text as spreadsheet programs save it: encodings, dialects, hostile quoting, the row,
// column and cell limits; the header keys shared with the workbook reader; and which reader a
// file goes to.

#include "csv_reader.h"
#include "import_file.h"
#include "import_sheet.h"
#include "text_decoding.h"

#include <QFile>
#include <QStringEncoder>
#include <QTest>

#include <functional>

namespace {

// Rows as one readable line: [a|b][c|d], with line breaks, tabs and byte order marks visible.
QString show(const SheetRows &rows) {
  QString out;
  for (const QStringList &row : rows) {
    QStringList cells;
    // A copy on purpose: the replacements below must not change the caller's rows.
    for (QString cell : row) {
      cell.replace(QLatin1Char('\r'), QLatin1String("\\r"));
      cell.replace(QLatin1Char('\n'), QLatin1String("\\n"));
      cell.replace(QLatin1Char('\t'), QLatin1String("\\t"));
      cell.replace(QChar(0xFEFF), QLatin1String("\\ufeff"));
      cells.append(cell);
    }
    // A row without cells shows as [] and no rows at all as an empty string, so expected values
    // can tell the two apart.
    out += QLatin1Char('[') + cells.join(QLatin1Char('|')) + QLatin1Char(']');
  }
  return out;
}

// Writes the mark FF FE and then each code unit, low byte first. No encoder is involved, so a lone
// surrogate goes into the bytes unchanged instead of being replaced.
QByteArray utf16le(const QString &text) {
  QByteArray out("\xFF\xFE", 2);
  for (QChar c : text) {
    out.append(char(c.unicode() & 0xFF));
    out.append(char(c.unicode() >> 8));
  }
  return out;
}

// Gives the message of the ImportError that the work throws, or an empty string when it finishes,
// so an empty expected error means "accepted". Other exceptions pass through and fail the test.
QString errorOf(const std::function<void()> &work) {
  try {
    work();
  } catch (const ImportError &e) {
    return e.message();
  }
  return {};
}

// n rows of one column each, the first the header.
QByteArray manyRows(int n, const QByteArray &tail = {}) {
  // The header counts towards n: manyRows(200001) is the header and 200,000 data rows. Four bytes
  // a row are enough to reserve, since the numbers have at most three digits and a line feed.
  QByteArray out = "h\n";
  out.reserve(n * 4 + tail.size());
  for (int i = 1; i < n; ++i) out += QByteArray::number(i % 1000) + '\n';
  return out + tail;
}

// A file that cannot be opened gives empty bytes, so callers should check for that to tell a
// missing fixture from a reading error.
QByteArray fixture(const QString &name) {
  QFile f(QStringLiteral(TORQUELL_FIXTURES "/") + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Goes through Qt's own encoder, so a code page name works only where Qt has a codec for it.
QByteArray encoded(const char *encoding, const QString &text) {
  QStringEncoder encoder(encoding);
  return encoder.encode(text);
}

// These sentences are compared whole, so rewording one in the reader means changing it here too.
const QString needsRows = QStringLiteral("The file needs a header row and at least one data row.");
const QString tooManyRows = QStringLiteral("The file has more than 200000 rows.");
const QString columnsRefused = QStringLiteral("The file has more than 1,000 columns.");
const QString cellsRefused = QStringLiteral("The file has more than 4,000,000 cells.");

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once for each row added
// there. The names must stay in step, and a column's type must match the type its QFETCH asks for.
class CsvReaderTest : public QObject {
  Q_OBJECT

private slots:
  // These rows go through readDelimitedRows, which stops before header keys, trimming and the
  // minimum row count. That is why a file holding nothing but a mark can expect no rows here
  // instead of an error.
  void decoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("rows");
    const QString accented = QString::fromUtf8("Name,City\nJosé,Zürich\n");
    // The added 'x' leaves one byte without a partner at the end; it must not turn into a
    // character or an error.
    QTest::newRow("utf-16 le with bom, odd last byte ignored")
        << utf16le(QString::fromUtf8("Name,City\nJosé,Zürich 🚗\n")) + 'x'
        << QString::fromUtf8("[Name|City][José|Zürich 🚗]");
    QTest::newRow("utf-16 lone surrogate passes")
        << utf16le(QStringLiteral("a,b\n") + QChar(0xD800) + QStringLiteral("x,y")) << QStringLiteral("[a|b][") + QChar(0xD800) + QStringLiteral("x|y]");
    QTest::newRow("utf-16 bom only") << QByteArray("\xFF\xFE") << QString();
    QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF") + accented.toUtf8()
                                    << QString::fromUtf8("[Name|City][José|Zürich]");
    QTest::newRow("utf-8 without bom") << accented.toUtf8() << QString::fromUtf8("[Name|City][José|Zürich]");
    // Only the first mark is taken off. The second stays in the first cell, where show spells it
    // out.
    QTest::newRow("a second bom is text") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") + "a,b\n1,2"
                                          << QStringLiteral("[\\ufeffa|b][1|2]");
    // The literal is split after \xE8 because a hex escape takes as many hex digits as follow, and
    // the 'c' and 'e' of "ce" are hex digits. The same split is used further down.
    QTest::newRow("latin-1 accented letters") << QByteArray("Pi\xE8" "ce;Prix\nCaf\xE9;3,50\n")
                                              << QString::fromUtf8("[Pièce|Prix][Café|3,50]");
    // The mark settles the encoding, so the bad byte becomes U+FFFD; without the mark, a lone high
    // byte like the one above is read through a code page.
    QTest::newRow("invalid after bom: utf-8, the byte replaced") << QByteArray("\xEF\xBB\xBFna\xEFve,x\n1,2")
                                                                << QString::fromUtf8("[na\uFFFDve|x][1|2]");
    // C3 starts a two-byte sequence that never finishes. With no good sequence in the file to
    // speak for UTF-8, the byte is read as the Western letter it stands for.
    QTest::newRow("sequence cut short at the end") << QByteArray("a,b\n1,\xC3") << QString::fromUtf8("[a|b][1|Ã]");
    // C0 AF would be a slash spelled in two bytes, which UTF-8 forbids, so the bytes are read as
    // two Western characters.
    QTest::newRow("overlong form is not utf-8") << QByteArray("a,b\n1,\xC0\xAF") << QString::fromUtf8("[a|b][1|À¯]");
    // The length is given because the text contains zero bytes, at which the constructor would
    // otherwise stop. The last four bytes are the surrogate pair D83D DE97, one character.
    QTest::newRow("utf-16 be with bom") << QByteArray("\xFE\xFF\0a\0,\0b\0\n\x00\xE9\0,\xD8\x3D\xDE\x97", 18)
                                        << QString::fromUtf8("[a|b][é|🚗]");
    // mid(2) cuts off the mark, so the byte order has to come from the content: for ASCII text,
    // the second byte of each pair is zero.
    QTest::newRow("utf-16 le without a mark") << utf16le(QStringLiteral("Name,City\nAli,Lahore\n")).mid(2)
                                              << QStringLiteral("[Name|City][Ali|Lahore]");
  }
  void decoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rows);
    QCOMPARE(show(readDelimitedRows(bytes)), rows);
  }

  void delimiter_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("rows");
    // Over the three lines there are six semicolons against three commas, the commas all being
    // decimal ones.
    QTest::newRow("semicolons with decimal commas") << QByteArray("Part;Price;Qty\nOil;12,50;1,5\nFilter;3,20;2\n")
                                                    << QStringLiteral("[Part|Price|Qty][Oil|12,50|1,5][Filter|3,20|2]");
    QTest::newRow("tabs") << QByteArray("a\tb\tc\n1\t2,5\t3") << QStringLiteral("[a|b|c][1|2,5|3]");
    // Counting inside quotes would give three commas against two semicolons and split at the wrong
    // character.
    QTest::newRow("quoted delimiters not counted") << QByteArray("\"a,b,c\";x\n1;\"2,3\"")
                                                   << QStringLiteral("[a,b,c|x][1|2,3]");
    // If the quote state began afresh on the second line, its two commas would count and its
    // semicolon would seem quoted, leaving commas ahead by two to one.
    QTest::newRow("quotes carry over a line break") << QByteArray("\"a\nb,c,d\";x\n1;2")
                                                    << QStringLiteral("[a\\nb,c,d|x][1|2]");
    QTest::newRow("tie: comma before semicolon") << QByteArray("a,b;c\n") << QStringLiteral("[a|b;c]");
    QTest::newRow("tie: semicolon before tab") << QByteArray("a;b\tc\n") << QStringLiteral("[a|b\\tc]");
    // The first eight lines hold no delimiter at all, so comma is assumed, and the semicolon in
    // the ninth line stays text.
    QTest::newRow("none: comma, for later lines") << QByteArray("a\nb\nc\nd\ne\nf\ng\nh\nx;y,z\n")
                                                  << QStringLiteral("[a][b][c][d][e][f][g][h][x;y|z]");
    // Eight lines give eight semicolons, and the line after them holds nine commas. Counting that
    // line as well would tip the choice to comma.
    QByteArray eight;
    for (int i = 0; i < 8; ++i) eight += "a;b\r\n";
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
    // A line break inside quotes is kept byte for byte, CR included; only a CR that ends a row is
    // removed.
    QTest::newRow("quoted line breaks") << QByteArray("a,b\n\"line 1\r\nline 2\",x\n")
                                        << QStringLiteral("[a|b][line 1\\r\\nline 2|x]");
    QTest::newRow("crlf leaves no cr") << QByteArray("a,b\r\nc,\"d\"\r\n") << QStringLiteral("[a|b][c|d]");
    QTest::newRow("only one cr removed") << QByteArray("a,b\r\r\n") << QStringLiteral("[a|b\\r]");
    QTest::newRow("cr before a delimiter stays") << QByteArray("a\r,b\n") << QStringLiteral("[a\\r|b]");
    // Without a line feed the row never ends, so the inner CR stays in its cell. The CR at the
    // very end of the data is still dropped.
    QTest::newRow("cr-only line ends are one row") << QByteArray("h1,h2\rv1,v2\r") << QStringLiteral("[h1|h2\\rv1|v2]");
    // Blank means that no cell has anything but white space, quoted or not. Dropping such lines
    // before the header too lets "a,b" become the first row.
    QTest::newRow("blank and delimiter-only lines anywhere")
        << QByteArray("\n , ,\na,b\n\n,,\r\n\"\",\" \"\nc,d\n \t \n") << QStringLiteral("[a|b][c|d]");
    // A quote in the middle of a field switches quoting on or off and is itself dropped: x"y,z"w
    // is one field, xy,zw.
    QTest::newRow("mid-field quotes") << QByteArray("a\"b\"c,x\"y,z\"w\n") << QStringLiteral("[abc|xy,zw]");
    // Inside quotes, two quotes stand for one, so a field of four quotes is a single quote
    // character.
    QTest::newRow("doubled quotes") << QByteArray("\"say \"\"hi\"\"\",\"\"\"\"\n") << QStringLiteral("[say \"hi\"|\"]");
    QTest::newRow("quote left open runs to the end") << QByteArray("a,\"b\nc,d") << QStringLiteral("[a|b\\nc,d]");
    QTest::newRow("last line without lf") << QByteArray("a,b\nc,d") << QStringLiteral("[a|b][c|d]");
    // Trimming is left to buildSheet, so spaces survive at this stage, and the delimiter at the
    // end of the line makes a third, empty cell.
    QTest::newRow("fields not trimmed, empty last field") << QByteArray(" a , b ,\n") << QStringLiteral("[ a | b |]");
  }
  void splitting() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rows);
    QCOMPARE(show(readDelimitedRows(bytes)), rows);
  }

  // readDelimitedText adds the demand for a header and a data row. The CR-only bytes pass as one
  // row in splitting_data but are refused here, and blank lines do not stand in for data.
  void refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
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
    // The limit is on data rows: 200,001 lines with the header among them are still accepted.
    QTest::newRow("header and 200000 rows") << manyRows(200001) << QString();
    // Blank lines past the limit must not trigger the refusal, so rows are to be counted only once
    // they are known to hold something.
    QTest::newRow("at the limit, blank lines after") << manyRows(200001, "\n , \n\n") << QString();
    QTest::newRow("one more") << manyRows(200002) << tooManyRows;
    // The final "x" has no line feed after it but is still a row, the 200,001st under the header.
    QTest::newRow("one more without a last lf") << manyRows(200001, "x") << tooManyRows;
  }
  void rowLimit() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    // Stays 0 when the reader throws, so the count is compared only for files that should be
    // accepted.
    std::size_t rows = 0;
    QCOMPARE(errorOf([&] { rows = readDelimitedText(bytes).rows.size(); }), error);
    if (error.isEmpty()) QCOMPARE(rows, std::size_t(200000));
  }

  // A key is the heading in lower case with everything but a-z and 0-9 removed. Repeats get _2, _3
  // and so on, and a heading with nothing left gets its column number, counted from 1.
  void keys_data() {
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("same key in other spellings")
        << QStringList{"Customer Name", "customer_name", "  CUSTOMER \t name "}
        << QStringList{"customername", "customername_2", "customername_3"};
    QTest::newRow("repeats numbered") << QStringList{"name", "Name", "x", "NAME"}
                                      << QStringList{"name", "name_2", "x", "name_3"};
    QTest::newRow("nothing left: column number") << QStringList{"a", "", "***", QString::fromUtf8("الاسم")}
                                                 << QStringList{"a", "column2", "column3", "column4"};
    // These names become column_ and their position. "__proto__" is caught although "proto" alone
    // is allowed, so the test cannot be made on the stripped key only; "Proto Type" is caught
    // because stripping makes it "prototype".
    QTest::newRow("reserved words") << QStringList{"__proto__", "Prototype", " CONSTRUCTOR ", "Proto Type", "proto"}
                                    << QStringList{"column_1", "column_2", "column_3", "column_4", "proto"};
    // Letters outside ASCII are dropped, not turned into a plain form: ö and ß vanish and leave
    // "grekg".
    QTest::newRow("letters and digits only") << QStringList{QString::fromUtf8("Größe (kg)"), "Price 2024 €"}
                                             << QStringList{"grekg", "price2024"};
    // Made keys take part in the uniqueness check. "constructor" in second place has already
    // become column_2, so the repeated "column" must move on to column_3, while "Column 3" has no
    // underscore and clashes with neither.
    QTest::newRow("made keys stay unique") << QStringList{"column", "constructor", "column", "Column 3", ""}
                                           << QStringList{"column", "column_2", "column_3", "column3", "column5"};
    // The empty third heading would be column3, which the first heading already holds, so it gets
    // the repeat suffix as well.
    QTest::newRow("repeat of a column number") << QStringList{"column3", "x", ""}
                                               << QStringList{"column3", "x", "column3_2"};
  }
  void keys() {
    QFETCH(QStringList, header);
    QFETCH(QStringList, keys);
    // The single "v" is there because buildSheet refuses a header without a data row.
    QCOMPARE(buildSheet({header, QStringList{"v"}}).columnKeys, keys);
  }

  void sheetRows_data() {
    QTest::addColumn<QList<QStringList>>("data");
    QTest::addColumn<QString>("rows");
    using Rows = QList<QStringList>;
    // The third cell begins with a no-break space, which has to go like any other white space.
    QTest::newRow("cells trimmed") << Rows{{" 1 ", "\t2\r\n", QString::fromUtf8("\u00A03")}} << QStringLiteral("[1|2|3]");
    // Only empties at the end of a row go. The one before "2" stays, because it keeps the value
    // under its own heading.
    QTest::newRow("short rows stay short, trailing empties dropped")
        << Rows{{"1"}, {}, {"", "2"}, {"3", " ", ""}} << QStringLiteral("[1][|2][3]");
    QTest::newRow("cells beyond the header dropped") << Rows{{"1", "2", "3", "4"}} << QStringLiteral("[1|2|3]");
    // The row is not blank, as it holds "x", so it is kept, though nothing remains of it within
    // the three columns. A wholly blank row is skipped instead.
    QTest::newRow("content only beyond the header") << Rows{{" ", "", "", "x"}} << QStringLiteral("[]");
    QTest::newRow("blank rows skipped") << Rows{{" ", "", "\t", " "}, {"", "a"}, {"\n"}} << QStringLiteral("[|a]");
    // The row count is checked before blank rows are skipped, so this gives a sheet without rows
    // and no error.
    QTest::newRow("every data row blank") << Rows{{" "}} << QString();
  }
  void sheetRows() {
    QFETCH(QList<QStringList>, data);
    QFETCH(QString, rows);
    SheetRows input{QStringList{"a", "b", "c"}};
    for (const QStringList &row : data) input.push_back(row);
    const ImportSheet sheet = buildSheet(input);
    QCOMPARE(sheet.columnKeys, (QStringList{"a", "b", "c"}));
    QCOMPARE(show(sheet.rows), rows);
  }

  // Files as Windows and other programs save them (tests/fixtures/make_fixtures.sh), each with the
  // text it must give and the encoding the outcome names.
  void encodings_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("unreadable");
    QTest::newRow("windows-1252 quotes and dashes")
        << "cp1252.csv" << QString::fromUtf8("[José Müller|0300 1234567|“Brake noise” – front left][Françoise Æbelø|042-111|€ 250 … paid]")
        << "Windows-1252" << 0;
    QTest::newRow("windows-1256 arabic and urdu")
        << "cp1256.csv" << QString::fromUtf8("[عمران خان|لاہور][فاطمة الزهراء|القاهرة]") << "Windows-1256" << 0;
    QTest::newRow("windows-1251 russian")
        << "cp1251.csv" << QString::fromUtf8("[Иван Петров|Москва][Ольга Сергеевна|Казань]") << "Windows-1251" << 0;
    QTest::newRow("shift_jis japanese")
        << "shift_jis.csv" << QString::fromUtf8("[山田太郎|03-1234-5678][鈴木花子|06-9876-5432]") << "Shift_JIS" << 0;
    QTest::newRow("windows-1254 turkish")
        << "cp1254.csv" << QString::fromUtf8("[Ayşe Yılmaz|İstanbul][Çağrı Öztürk|Muğla]") << "Windows-1254" << 0;
    QTest::newRow("windows-1250 polish")
        << "cp1250.csv" << QString::fromUtf8("[Łukasz Wójcik|Łódź][Zażółć Gęślą|Kraków]") << "Windows-1250" << 0;
    // One bad byte does not outweigh the good sequences around it: the file stays UTF-8, the byte
    // shows as U+FFFD and is counted.
    QTest::newRow("utf-8 with one stray byte")
        << "utf8-stray.csv" << QString::fromUtf8("[José Müller|Zoë\uFFFDs car in Straße]") << "UTF-8" << 1;
    QTest::newRow("utf-16 be without a mark") << "utf16be.csv" << QString::fromUtf8("[José|ok]") << "UTF-16BE" << 0;
  }
  void encodings() {
    QFETCH(QString, file);
    QFETCH(QString, rows);
    QFETCH(QString, encoding);
    QFETCH(int, unreadable);
    const QByteArray bytes = fixture(file);
    // Empty bytes would make readImportFile throw "The file is empty."; this names the missing
    // fixture instead.
    QVERIFY2(!bytes.isEmpty(), qPrintable(file));
    const ImportSheet sheet = readImportFile(file, bytes);
    QCOMPARE(show(sheet.rows), rows);
    QCOMPARE(sheet.reading.encoding, encoding);
    QCOMPARE(sheet.reading.unreadable, qsizetype(unreadable));
  }

  // uchardet takes short Western files for Central European, Nordic or Mac text, short Turkish
  // for Baltic, a short Arabic name for Greek, Windows Greek for ISO Greek; each must still read
  // as the Windows page it was saved in gives it, never as another page's letters.
  void shortFiles_data() {
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    for (const char *word : {"Zoë", "José", "Müller", "Straße", "Ñandú", "São João", "Øystein", "naïve", "“hi”", "– dash",
                             "€5", "Œuvre", "Gómez Pérez", "Bärbel", "façade", "Renée Françoise", "Ærø", "Informações"})
      QTest::newRow(word) << QByteArray("windows-1252") << QString::fromUtf8(word) << "Windows-1252";
    // The only evidence is one byte, FE: ş in Windows-1254 but þ in Windows-1252, so a wrong guess
    // would give "Ayþe".
    QTest::newRow("one turkish name, taken for western") << QByteArray("windows-1254") << QString::fromUtf8("Ayşe") << "Windows-1254";
    QTest::newRow("turkish taken for baltic") << QByteArray("windows-1254") << QString::fromUtf8("Şahin,Muğla") << "Windows-1254";
    QTest::newRow("turkish") << QByteArray("windows-1254") << QString::fromUtf8("Ayşe Yılmaz,İstanbul\nMehmet Öz,Ankara")
                             << "Windows-1254";
    // Ά is the byte A2 in Windows-1253, but in ISO 8859-7 that byte is a quotation mark, so the
    // two Greek pages give different text here.
    QTest::newRow("greek with a capital alpha and tonos")
        << QByteArray("windows-1253") << QString::fromUtf8("Γιώργος,Αθήνα\nΆννα,Πάτρα") << "Windows-1253";
    // The bytes E3 CD E3 CF are all letters in the Greek page too, where they would read γΝγΟ.
    QTest::newRow("one arabic name, taken for greek") << QByteArray("windows-1256") << QString::fromUtf8("محمد") << "Windows-1256";
    QTest::newRow("urdu") << QByteArray("windows-1256") << QString::fromUtf8("عمران خان,لاہور") << "Windows-1256";
    // The counterpart of the Arabic row: a rule that favours Arabic for short text must not take
    // over real Greek.
    QTest::newRow("greek stays greek") << QByteArray("windows-1253") << QString::fromUtf8("Αθήνα") << "Windows-1253";
    QTest::newRow("polish stays central european")
        << QByteArray("windows-1250") << QString::fromUtf8("Łukasz Wójcik,Łódź\nZażółć Gęślą,Kraków") << "Windows-1250";
  }
  void shortFiles() {
    QFETCH(QByteArray, encoding);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    // Everything around the value is ASCII, the same in all these pages, so the value alone
    // decides the guess.
    const QString text = QStringLiteral("name,city\n") + value + QStringLiteral(",1\n");
    const DecodedText decoded = decodeImportText(encoded(encoding.constData(), text));
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.encoding, shown);
  }

  // When the bytes are UTF-8, when they are not, and what is counted as unreadable.
  void utf8OrNot_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("unreadable");
    QTest::newRow("ascii") << QByteArray("a,b\n1,2") << "a,b\n1,2" << "UTF-8" << 0;
    // Two good sequences, é and ü, against one bad byte: UTF-8 holds.
    QTest::newRow("more good sequences than bad bytes") << QByteArray("Jos\xC3\xA9 M\xC3\xBCller,\xC3")
                                                        << QString::fromUtf8("José Müller,\uFFFD") << "UTF-8" << 1;
    // ED A0 80 would encode the surrogate D800, which UTF-8 does not allow. Each of its bytes is
    // counted and replaced by itself, and the four good letters still outnumber the three.
    QTest::newRow("an encoded surrogate is three bad bytes")
        << QByteArray("Jos\xC3\xA9 M\xC3\xBCller Zo\xC3\xAB Stra\xC3\x9F" "e,\xED\xA0\x80")
        << QString::fromUtf8("José Müller Zoë Straße,\uFFFD\uFFFD\uFFFD") << "UTF-8" << 3;
    // EF BF BD is a valid sequence for U+FFFD, so only the 92 counts. Counting U+FFFD in the
    // decoded text would give 2.
    QTest::newRow("a replacement character in the file is not counted")
        << QByteArray("Jos\xC3\xA9 \xEF\xBF\xBD,x\x92") << QString::fromUtf8("José \uFFFD,x\uFFFD") << "UTF-8" << 1;
    // E9 and E8 are two bad bytes against one good sequence, C3 A7, so the whole file is read
    // through a code page and that good pair becomes "Ã§".
    QTest::newRow("more bad bytes than good: a code page")
        << QByteArray("Caf\xE9 cr\xE8me, Gar\xC3\xA7on") << QString::fromUtf8("Café crème, GarÃ§on") << "Windows-1252" << 0;
    QTest::newRow("windows-1252 leaves some bytes undefined: unreadable, not a control")
        << QByteArray("Caf\xE9 cr\xE8me,\x81\n") << QString::fromUtf8("Café crème,\uFFFD\n") << "Windows-1252" << 1;
    QTest::newRow("latin-1 letters read as windows-1252 gives them")
        << QByteArray("Pi\xE8" "ce;Prix\nCaf\xE9;3,50\n") << QString::fromUtf8("Pièce;Prix\nCafé;3,50\n") << "Windows-1252" << 0;
  }
  void utf8OrNot() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, encoding);
    QFETCH(int, unreadable);
    const DecodedText decoded = decodeImportText(bytes);
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.encoding, encoding);
    QCOMPARE(decoded.unreadable, qsizetype(unreadable));
  }

  // iconv stands in where Qt has no codec (a Qt built without ICU) and reads the double-byte pages;
  // for the others it must read what Qt reads.
  void iconvAgreesWithQt_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("encoding");
    QTest::newRow("windows-1252") << "cp1252.csv" << QByteArray("WINDOWS-1252");
    QTest::newRow("windows-1256") << "cp1256.csv" << QByteArray("WINDOWS-1256");
    QTest::newRow("windows-1251") << "cp1251.csv" << QByteArray("WINDOWS-1251");
    QTest::newRow("windows-1250") << "cp1250.csv" << QByteArray("WINDOWS-1250");
    QTest::newRow("windows-1254") << "cp1254.csv" << QByteArray("WINDOWS-1254");
  }
  void iconvAgreesWithQt() {
    QFETCH(QString, file);
    QFETCH(QByteArray, encoding);
    const QByteArray bytes = fixture(file);
    // Starts at -1 so that the 0 expected below proves the function wrote to it.
    qsizetype unreadable = -1;
    const std::optional<QString> text = decodeWithIconv(bytes, encoding.constData(), &unreadable);
    QVERIFY(text);
    // Assumes a Qt that has a codec for the page; without one there is nothing to compare with.
    QCOMPARE(*text, QStringDecoder(encoding.constData()).decode(bytes));
    QCOMPARE(unreadable, qsizetype(0));
  }
  void iconvReplacesWhatItCannotRead() {
    // The space after 85 is no valid trail byte and must survive: only the lead byte is replaced,
    // and reading resumes right after it.
    qsizetype unreadable = 0;
    // A lead byte with no trail, a byte that starts nothing, a lead cut off at the end.
    QCOMPARE(decodeWithIconv(QByteArray("a\x85 b\xFF" "c\x81"), "CP932", &unreadable),
             std::optional<QString>(QString::fromUtf8("a\uFFFD b\uFFFDc\uFFFD")));
    QCOMPARE(unreadable, qsizetype(3));
    // An unknown code page gives no value instead of an empty text, which keeps it apart from
    // empty input.
    QCOMPARE(decodeWithIconv(QByteArray("a"), "NO-SUCH-CODE-PAGE", &unreadable), std::nullopt);
  }

  // Shapes made to exhaust memory: each is refused in its sentence or read, never padded out.
  void hostileShapes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("columns");
    // One named heading and 999 commas: exactly 1,000 cells, the widest header allowed.
    const QByteArray wide = "h" + QByteArray(999, ',') + "\n";
    QTest::newRow("1,000 columns") << wide + "x\n" << QString() << 1000;
    QTest::newRow("text in column 1,001") << "h" + QByteArray(1000, ',') + "x\nx\n" << columnsRefused << 0;
    QTest::newRow("text in column 1,001 of a data row") << wide + "x" + QByteArray(1000, ',') + "y\n" << columnsRefused << 0;
    // The row has 5,001 cells but only the first holds text, so the excess is dropped. What
    // matters beyond column 1,000 is content, not the number of delimiters.
    QTest::newRow("padding delimiters beyond 1,000 dropped") << wide + "x" + QByteArray(5000, ',') + "\n" << QString() << 1000;
    QByteArray named;
    for (int i = 0; i < 5000000; ++i) named += "a,";
    QTest::newRow("five million named columns") << named + "\n1\n2\n" << columnsRefused << 0;
    QTest::newRow("five million empty header cells") << "h" + QByteArray(5000000, ',') + "\n1\n2\n" << QString() << 1000;
    QByteArray many = wide;
    // The "x" stands in the last cell, so no trailing empties can be dropped: 4,001 rows of 1,000
    // cells make 4,001,000.
    for (int i = 0; i < 4001; ++i) many += QByteArray(999, ',') + "x\n";
    QTest::newRow("over 4,000,000 cells") << many << cellsRefused << 0;
    QByteArray short_ = wide;
    // Padded to the header's width these rows would be 200 million cells; kept short, they are
    // 200,000.
    for (int i = 0; i < 200000; ++i) short_ += "x\n";
    QTest::newRow("a wide header over 200,000 short rows") << short_ << QString() << 1000;
  }
  void hostileShapes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(int, columns);
    ImportSheet sheet;
    QCOMPARE(errorOf([&] { sheet = readImportFile(QStringLiteral("shape.csv"), bytes); }), error);
    // After a refusal the sheet is still the default one, which is why refused shapes expect 0
    // columns.
    QCOMPARE(int(sheet.columnKeys.size()), columns);
    // In the accepted shapes only the first column ever holds text, so a longer row would mean
    // that padding was stored.
    for (const QStringList &row : sheet.rows) QVERIFY(row.size() <= 1);
  }

  // One text shared by many cells, as a workbook's shared strings are, may not add up to more
  // than the import would copy; every delimited file is far below the limit.
  void sharedTextLimit_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("error");
    // 16,000 rows of 1,000 characters are exactly 16,000,000; the next row adds 1,000 more.
    QTest::newRow("at the limit") << 16000 << QString();
    QTest::newRow("one more row") << 16001 << "The file has more than 16,000,000 characters of text.";
  }
  void sharedTextLimit() {
    QFETCH(int, rows);
    QFETCH(QString, error);
    // QString shares its buffer between copies, so the input stays small in memory while its cells
    // add up to millions of characters.
    const QString shared(1000, QLatin1Char('x'));
    SheetRows input{QStringList{"a"}};
    for (int i = 0; i < rows; ++i) input.push_back(QStringList{shared});
    QCOMPARE(errorOf([&] { buildSheet(std::move(input)); }), error);
  }

  // Called directly to show that buildSheet makes this check itself, whichever reader the rows
  // come from.
  void tooFewRows() {
    QCOMPARE(errorOf([] { buildSheet({}); }), needsRows);
    QCOMPARE(errorOf([] { buildSheet({QStringList{"a", "b"}}); }), needsRows);
  }

  // One file through all the stages: the mark goes, semicolons are chosen, the quoted semicolon
  // and line break stay in their cells, headings become keys, and the outer spaces are trimmed.
  void endToEnd() {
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
    // The header takes two bytes and the cell the rest, exactly 15 MB in all; the row above is one
    // byte over.
    QTest::newRow("largest allowed") << "jobs.csv" << QByteArray("h\n") + QByteArray(15 * 1024 * 1024 - 2, 'a')
                                     << "[" + QString(15 * 1024 * 1024 - 2, QLatin1Char('a')) + "]";
    // Refused by its ending, in capitals here, although the bytes would read well as text.
    QTest::newRow("old workbook") << "Jobs.XLS" << text
                                  << "Old .xls files are not supported. Save the file as .xlsx or .csv.";
    QTest::newRow("workbook by name") << "jobs.xlsx" << text << "workbook";
    QTest::newRow("macro workbook by name") << "C:/Data/JOBS.XLSM" << text << "workbook";
    // The letters PK, which open a ZIP archive, outweigh the .txt name; the next row shows that
    // four bytes are too few for that.
    QTest::newRow("workbook by its first bytes") << "jobs.txt" << QByteArray("PK,x\n1,2\n") << "workbook";
    QTest::newRow("PK under 5 bytes is text") << "jobs.txt" << QByteArray("PK\n1") << "[1]";
    // Only the last ending counts, so the .xls inside the name does not cause a refusal.
    QTest::newRow("text") << "jobs.xls.csv" << text << "[1|2]";
    QTest::newRow("any other name is text") << "jobs" << text << "[1|2]";
  }
  void dispatch() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, outcome);
    // Holds either the rows or the error message, so one expected column covers both outcomes.
    QString got;
    try {
      got = show(readImportFile(name, bytes).rows);
    } catch (const ImportError &e) {
      got = e.message();
    }
    if (outcome == QLatin1String("workbook")) {
      // Read as text these bytes make a sheet, so a refusal shows the workbook reader had them.
      QCOMPARE(show(readDelimitedText(bytes).rows), QStringLiteral("[1|2]"));
      // Only asks for a result other than the text reader's, so the workbook reader's wording can
      // change without breaking this.
      QVERIFY2(got != QStringLiteral("[1|2]"), qPrintable(got));
    } else {
      QCOMPARE(got, outcome);
    }
  }
};

// No application object is created, so a test added here cannot count on one. The .moc below is
// needed because the Q_OBJECT class is declared in a source file.
QTEST_APPLESS_MAIN(CsvReaderTest)
#include "csv_reader_test.moc"

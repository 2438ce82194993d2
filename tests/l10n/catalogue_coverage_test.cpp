// Every text the program can show has a translation in each language's catalogue, with the same
// placeholders, and every entry of a catalogue is a non-empty text.
//
// TORQUELL_DUMP_UI_TEXTS=<file> writes the collected texts, with where each was found, as JSON and
// runs nothing else: the list translators work from.

#include "json.h"
#include "language_table.h"
#include "ui_texts.h"

#include <QFile>
#include <QTest>

#include <nlohmann/json.hpp>

class CatalogueCoverageTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void collectorFindsEveryKindOfText();
  void catalogue_data();
  void catalogue();

private:
  UiTexts m_texts;
};

void CatalogueCoverageTest::initTestCase() {
  m_texts = collectUiTexts(QStringLiteral(TORQUELL_SOURCE_DIR));
  QVERIFY(m_texts.size() > 100);
}

// Guards the collector itself: a text of each way of writing one must be among those found.
void CatalogueCoverageTest::collectorFindsEveryKindOfText() {
  const QString samples[] = {
      QStringLiteral("Add {what}"),                                   // translate(QStringLiteral(...))
      QStringLiteral("Could not save {file}: {reason}."),              // UI_TEXT(...), shown later
      QStringLiteral("Printed at the top of receipts, statements and reports."), // translate() in a settings row
      QStringLiteral("Job cards with parts and labour, mechanics, payments, printed invoices, vehicle "
                     "service history and next-service reminders."), // literals joined across lines
      QStringLiteral("Waiting for parts"),                             // a choice option
      QStringLiteral("Owner name"),                                    // a field label
  };
  for (const QString &text : samples) QVERIFY2(m_texts.count(text), qPrintable(text));
}

void CatalogueCoverageTest::catalogue_data() {
  QTest::addColumn<QString>("code");
  for (const LanguageEntry &entry : languageTable())
    if (entry.code != QLatin1String("en")) QTest::newRow(qPrintable(entry.code)) << entry.code;
}

void CatalogueCoverageTest::catalogue() {
  QFETCH(QString, code);
  QFile file(QStringLiteral(TORQUELL_SOURCE_DIR "/assets/l10n/") + code + QStringLiteral(".json"));
  QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
  const QByteArray bytes = file.readAll();
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(),
                                                                    nullptr, false);
  QVERIFY2(json.is_object(), "the catalogue is not one JSON object");

  QStringList problems;
  std::map<QString, QString> entries;
  for (const auto &[key, value] : json.items()) {
    const QString text = QString::fromStdString(key);
    if (!value.is_string() || value.get_ref<const std::string &>().empty()) {
      problems << QStringLiteral("not a text: \"%1\"").arg(text);
      continue;
    }
    entries.emplace(text, QString::fromStdString(value.get<std::string>()));
  }
  for (const auto &[text, where] : m_texts) {
    const auto found = entries.find(text);
    if (found == entries.end()) {
      problems << QStringLiteral("missing (%1): \"%2\"").arg(where, text);
      continue;
    }
    if (placeholdersOf(text) != placeholdersOf(found->second))
      problems << QStringLiteral("placeholders differ: \"%1\" -> \"%2\"").arg(text, found->second);
  }
  for (const auto &[text, translation] : entries)
    if (!m_texts.count(text)) qInfo("%s: no longer used: \"%s\"", qPrintable(code), qPrintable(text));
  QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("\n") + problems.join(QLatin1Char('\n'))));
}

int main(int argc, char **argv) {
  if (const QByteArray dump = qgetenv("TORQUELL_DUMP_UI_TEXTS"); !dump.isEmpty()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto &[text, where] : collectUiTexts(QStringLiteral(TORQUELL_SOURCE_DIR)))
      out[text.toStdString()] = where.toStdString();
    QFile file(QString::fromLocal8Bit(dump));
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(QByteArray::fromStdString(out.dump(2)));
    return 0;
  }
  CatalogueCoverageTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "catalogue_coverage_test.moc"

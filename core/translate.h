#pragma once
// Every text the user sees goes through translate(). Until a catalogue is installed it only fills
// placeholders such as {what} or {n}.

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

// An English text that is shown later, through translate() where it is shown. The catalogue check
// collects these beside the texts written straight into translate().
#define UI_TEXT(text) QStringLiteral(text)

using TranslateValues = std::vector<std::pair<QString, QString>>;

QString translate(const QString &text, const TranslateValues &values = {});
QString fillPlaceholders(QString text, const TranslateValues &values);

// A sentence kept as its English text and values until it is shown: a failure raised on a worker
// thread, or before the language changed, still reaches the screen in the current language.
struct Sentence {
  QString text;
  TranslateValues values;

  bool isEmpty() const { return text.isEmpty(); }
  QString english() const { return fillPlaceholders(text, values); }
  QString shown() const { return translate(text, values); }
};

// A label translated for the middle of a sentence ({what}): lower case, except in a language that
// writes its nouns with a capital (German), where lower case would be a spelling mistake.
// Lower case follows the current locale's rules (Turkish İ and I).
QString labelInSentence(const QString &label);
QString inSentence(const QString &translatedLabel);
void setLabelsKeepCapitals(bool keep);

// Items joined as the current language writes a list in a sentence ("a, b, c"; "a、b、c").
QString listInSentence(const QStringList &items);

// Replaces the global translate operation (the catalogue installs itself here).
void installTranslate(std::function<QString(const QString &, const TranslateValues &)> fn);

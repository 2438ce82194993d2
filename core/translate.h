#pragma once
// Every text the user sees goes through translate(). Until a catalogue is installed it only fills
// placeholders such as {what} or {n}.

#include <QString>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

using TranslateValues = std::vector<std::pair<QString, QString>>;

QString translate(const QString &text, const TranslateValues &values = {});
QString fillPlaceholders(QString text, const TranslateValues &values);

// Replaces the global translate operation (the catalogue installs itself here).
void installTranslate(std::function<QString(const QString &, const TranslateValues &)> fn);

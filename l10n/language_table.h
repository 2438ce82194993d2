#pragma once
// The 17 languages of the user interface, in the order of the language menu and of the start-up
// match. Names are shown in their own language and script, never translated.

#include <QString>

#include <vector>

struct LanguageEntry {
  QString code;
  QString name;
  bool rightToLeft = false;
};

const std::vector<LanguageEntry> &languageTable();

// The entry of a code; a code that is not in the table means English.
const LanguageEntry &languageEntry(const QString &code);
bool isLanguageCode(const QString &code);

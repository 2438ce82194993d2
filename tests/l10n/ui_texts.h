#pragma once
// Every English text the program can pass to translate(): the literals written straight into
// translate(), those marked UI_TEXT() to be translated where they are shown, and the
// labels of the product definition.

#include <QString>

#include <map>
#include <set>

// Text -> where it was first seen ("shell/form/form_screen.cpp:42", "product definition").
using UiTexts = std::map<QString, QString>;

// Scans the .cpp and .h files of the folders that make the screens (not the command line, the
// service, tests or benchmarks).
UiTexts collectCodeTexts(const QString &sourceDir);
UiTexts collectProductTexts();
UiTexts collectUiTexts(const QString &sourceDir);

// The placeholders of a text: "{what}", "{n}" ...
std::set<QString> placeholdersOf(const QString &text);

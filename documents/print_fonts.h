#pragma once
// The fonts printed documents are composed with.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

struct PrintFonts {
  // Tried in order for every character: the text family, then the Arabic-script fallback.
  QStringList families;
  bool bundled = false; // false: the standard Helvetica family stands in
};

// Registers the bundled Public Sans (regular and bold) and Noto Naskh Arabic on first use and keeps
// them for the life of the process. When any of them cannot be loaded, nothing is kept and
// Helvetica stands in, so the next call tries again.
PrintFonts printFonts();

// Replaces how the font files are read (an empty result is a failed read); for tests.
void setPrintFontReader(std::function<QByteArray(const QString &path)> reader);

#pragma once
// The look of the application: Fusion made flat (ThemeStyle) with our own light and dark palettes,
// the brand colour and Public Sans as the text font. Screens take their colours from the palette
// and these helpers so that both themes stay consistent.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QStringList>

class QApplication;

namespace Theme {

QColor brandColour();

// Qt 6.4 has no colour-scheme hint, so the system's dark setting is read off the platform palette.
bool prefersDark(const QPalette &platformPalette);

QPalette palette(bool dark);

// Registers the bundled fonts once; returns the Public Sans family name, empty when missing.
QString loadFonts();

// The text font's families for a language, in the order Qt tries them for each letter: Public
// Sans, then the faces of the other scripts with the language's own first where scripts are shared.
QStringList fontFamilies(const QString &language);

// The height one line of this text takes, letters from fallback faces included: Nastaliq Urdu
// stands far taller than Public Sans, whose metrics QFontMetrics gives.
int textLineHeight(const QFont &font, const QString &text);

// Style, palette (following the system) and font of the whole application, whose families follow
// the current language. Call once the application and its assets exist.
void apply(QApplication &app);

// Secondary text: hints, bylines, empty states.
QColor mutedText(const QPalette &palette);
// Thin separating lines.
QColor divider(const QPalette &palette);
// The fill behind the selected entry of a list or navigation.
QColor selectionFill(const QPalette &palette);

// The fill of a chart's series, by position; distinct for the common kinds of colour blindness and
// lighter on a dark palette so bars stand out from it.
QColor seriesColour(const QPalette &palette, int index);

// The base font resized to a logical pixel size, with the given weight; the application font is
// 14 logical pixels.
QFont sizedFont(const QFont &base, qreal pixels, QFont::Weight weight = QFont::Normal);
// a moved the given share of the way to b.
QColor mix(const QColor &a, const QColor &b, qreal amount);

} // namespace Theme

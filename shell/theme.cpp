#include "theme.h"

#include "assets.h"
#include "language.h"
#include "theme_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QScreen>
#include <QTextLayout>
#include <QtMath>

namespace Theme {
namespace {

// apply sets the application font to this size and sizedFont divides by it, so the two must keep
// using the same value.
constexpr qreal basePixels = 14;

// Lightness runs from 0 to 255. The light window colour 0xF7F7F8 comes to about 247 and the dark
// 0x17171A to about 24, so both palettes made here fall clearly on their own side.
bool isDarkPalette(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

} // namespace

// The same value as the light palette's accent and the first light series colour; a change has to
// be made in each place.
QColor brandColour() { return QColor(0xC2, 0x41, 0x0C); }

bool prefersDark(const QPalette &platformPalette) { return isDarkPalette(platformPalette); }

// The two colour tables are filled by position, so a new field must be added at the same place in
// both.
QPalette palette(bool dark) {
  struct Colours {
    QRgb window, text, base, alternate, button, light, midlight, mid, darkShade, shadow, accent, onAccent, link,
        muted, disabled, tipBase, tipText;
  };
  static constexpr Colours lightColours{0xF7F7F8, 0x1B1B1F, 0xFFFFFF, 0xF1F1F3, 0xF4F4F6, 0xFFFFFF,
                                        0xECECEF, 0xC9C9CF, 0xA0A0A8, 0x6E6E76, 0xC2410C, 0xFFFFFF,
                                        0xB23A0A, 0x67676F, 0xA3A3AB, 0x2A2A2F, 0xFFFFFF};
  static constexpr Colours darkColours{0x17171A, 0xEDEDF0, 0x1F1F23, 0x26262B, 0x2A2A30, 0x3A3A41,
                                       0x303036, 0x46464E, 0x101013, 0x000000, 0xF0875A, 0x1E0E06,
                                       0xF59E70, 0xA1A1AA, 0x65656D, 0xEDEDF0, 0x17171A};
  const Colours &c = dark ? darkColours : lightColours;
  QPalette p;
  // Without a colour group setColor writes the active, inactive and disabled groups alike. QColor
  // ignores the alpha of a QRgb, so values without one are still opaque.
  auto all = [&p](QPalette::ColorRole role, QRgb rgb) { p.setColor(role, QColor(rgb)); };
  all(QPalette::Window, c.window);
  all(QPalette::WindowText, c.text);
  all(QPalette::Base, c.base);
  all(QPalette::AlternateBase, c.alternate);
  all(QPalette::Text, c.text);
  all(QPalette::Button, c.button);
  all(QPalette::ButtonText, c.text);
  all(QPalette::BrightText, 0xFFFFFF);
  all(QPalette::Light, c.light);
  all(QPalette::Midlight, c.midlight);
  all(QPalette::Mid, c.mid);
  all(QPalette::Dark, c.darkShade);
  all(QPalette::Shadow, c.shadow);
  all(QPalette::Highlight, c.accent);
  all(QPalette::HighlightedText, c.onAccent);
  all(QPalette::Link, c.link);
  all(QPalette::LinkVisited, c.link);
  all(QPalette::ToolTipBase, c.tipBase);
  all(QPalette::ToolTipText, c.tipText);
  all(QPalette::PlaceholderText, c.muted);
  // Must follow the calls above, which would otherwise overwrite the disabled colours.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, QColor(c.disabled));
  p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(c.mid));
  return p;
}

QString loadFonts() {
  // The static runs its initialiser once, so the fonts are registered a single time however often
  // this is called.
  static const QString family = [] {
    const int regular = QFontDatabase::addApplicationFont(Assets::publicSansRegular);
    QFontDatabase::addApplicationFont(Assets::publicSansBold);
    // Arabic script has no glyphs in Public Sans; registered so the font fallback finds it.
    QFontDatabase::addApplicationFont(Assets::notoNaskhArabic);
    // The family is read from the font that was loaded. It is empty if the regular face fails to
    // load, which callers take as having no bundled font.
    return regular < 0 ? QString() : QFontDatabase::applicationFontFamilies(regular).value(0);
  }();
  return family;
}

QStringList fontFamilies(const QString &language) {
  QStringList families;
  const QString publicSans = loadFonts();
  if (!publicSans.isEmpty()) families << publicSans;
  // Qt tries each family in turn for every letter, so where two faces share a script the
  // language's own comes first: Nastaliq for Urdu and Naskh for Arabic; the Japanese, Korean or
  // Chinese forms of the shared Han characters. Linux names first (fonts-noto-core,
  // fonts-noto-cjk), then Windows' own faces for the same scripts.
  const QString nastaliq[] = {QStringLiteral("Noto Nastaliq Urdu"), QStringLiteral("Urdu Typesetting")};
  const QString naskh[] = {QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Segoe UI")};
  const QString japanese[] = {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Yu Gothic UI"), QStringLiteral("Meiryo UI")};
  const QString korean[] = {QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Malgun Gothic")};
  const QString chinese[] = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei UI")};
  const auto add = [&](const auto &list) {
    for (const QString &family : list) families << family;
  };
  if (language == QLatin1String("ur")) add(nastaliq);
  add(naskh);
  // Cyrillic and Greek before the CJK faces, which carry those letters too but in their own
  // heavier, wider design.
  families << QStringLiteral("Noto Sans");
  if (language == QLatin1String("ja")) add(japanese);
  if (language == QLatin1String("ko")) add(korean);
  add(chinese);
  add(japanese);
  add(korean);
  // Devanagari and Bengali, which Public Sans does not cover.
  families << QStringLiteral("Noto Sans Devanagari") << QStringLiteral("Noto Sans Bengali")
           << QStringLiteral("Nirmala UI");
  families.removeDuplicates();
  return families;
}

// Blends each channel in a straight line: amount 0 gives a, 1 gives b, and 0.25 from black to
// white gives a quarter of full brightness. Alpha is not carried over; the result is opaque.
QColor mix(const QColor &a, const QColor &b, qreal amount) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * amount, a.greenF() + (b.greenF() - a.greenF()) * amount,
                          a.blueF() + (b.blueF() - a.blueF()) * amount);
}

// A fallback face can be taller than the font asked for, so the text is really laid out and the
// larger of its line height and the font's own height is returned.
int textLineHeight(const QFont &font, const QString &text) {
  // Asked for every list row's badge: a handful of labels, each laid out once per font.
  static QHash<QString, int> known;
  // The line break separates font key from text, so two different pairs do not run together into
  // one key.
  const QString key = font.key() + QLatin1Char('\n') + text;
  if (const auto found = known.constFind(key); found != known.constEnd()) return *found;
  QTextLayout layout(text, font);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  // An invalid line counts as 0, and the font's own height then decides.
  const qreal height = line.isValid() ? line.height() : 0;
  // Limits the memory used by changing texts: past 1024 entries everything is dropped and measured
  // again when needed.
  if (known.size() > 1024) known.clear();
  // Rounded up, so 18.2 becomes 19 and the line is not cut off.
  return *known.insert(key, qCeil(std::max(height, QFontMetricsF(font).height())));
}

namespace {
// Changes only the families of the current application font, so the size set by apply survives a
// language change.
void useFontsOf(QApplication &app, const QString &language) {
  QFont font = app.font();
  font.setFamilies(fontFamilies(language));
  app.setFont(font);
}
} // namespace

void apply(QApplication &app) {
  // Read before our palette replaces the platform's.
  const bool dark = prefersDark(QGuiApplication::palette());
  app.setStyle(new ThemeStyle);
  app.setPalette(palette(dark));
  const QString family = loadFonts();
  if (family.isEmpty()) return;
  QFont font(family);
  // Point sizes keep other code's relative sizing working; 14 logical pixels on every platform.
  const QScreen *screen = QGuiApplication::primaryScreen();
  const qreal dpi = screen ? screen->logicalDotsPerInch() : 96.0;
  font.setPointSizeF(basePixels * 72.0 / (dpi > 0 ? dpi : 96.0));
  app.setFont(font);
  useFontsOf(app, currentLanguage());
  QObject::connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, &app,
                   [&app](const QString &code) { useFontsOf(app, code); });
}

QColor mutedText(const QPalette &palette) { return palette.color(QPalette::PlaceholderText); }

// Light: 12 percent of the way from window to text, taking red from 247 to about 221. Dark: 16
// percent, from 23 to about 57.
QColor divider(const QPalette &palette) {
  return mix(palette.color(QPalette::Window), palette.color(QPalette::WindowText), isDarkPalette(palette) ? 0.16 : 0.12);
}

QColor selectionFill(const QPalette &palette) {
  return mix(palette.color(QPalette::Window), palette.color(QPalette::Highlight), isDarkPalette(palette) ? 0.22 : 0.14);
}

QColor seriesColour(const QPalette &palette, int index) {
  // The brand leads; teal beside orange stays apart for red-green colour blindness.
  static constexpr QRgb light[] = {0xC2410C, 0x0F766E, 0x4338CA, 0xA16207};
  static constexpr QRgb dark[] = {0xF0875A, 0x4FC3B3, 0xA5B4FC, 0xFACC15};
  // Wraps any index, negative ones included: 5 gives 1, and -1 gives 3 because C++ leaves a
  // negative remainder. Both tables must keep four entries.
  const int at = ((index % 4) + 4) % 4;
  return QColor(isDarkPalette(palette) ? dark[at] : light[at]);
}

// pixels is measured against the 14 pixel base, so base should have the application's normal size:
// 10.5 points and 18 pixels give 13.5 points. An already enlarged base would be enlarged again.
QFont sizedFont(const QFont &base, qreal pixels, QFont::Weight weight) {
  QFont font = base;
  // A font sized in pixels reports -1 points and takes the pixel size directly.
  if (base.pointSizeF() > 0)
    font.setPointSizeF(base.pointSizeF() * pixels / basePixels);
  else
    font.setPixelSize(qRound(pixels));
  font.setWeight(weight);
  return font;
}

} // namespace Theme

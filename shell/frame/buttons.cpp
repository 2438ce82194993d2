/*
 * Makes push buttons in a few looks and lets Enter press buttons. makeButton creates a button and
 * ties a ButtonStyler to it, which turns the application palette into a style sheet through
 * styleFor, once at creation and again when that palette changes. Separately,
 * installEnterPressesButtons puts one event filter on the application that turns a plain Enter on
 * a focused push or tool button into a click; it needs the application object to exist.
 */
#include "buttons.h"

#include "icons.h"
#include "theme.h"
#include "theme_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QToolButton>

namespace {

constexpr int verticalInset = 9;
constexpr int horizontalInset = 16;

QString styleFor(ButtonKind kind, const QPalette &palette) {
  const QString accent = palette.color(QPalette::Highlight).name();
  const QString onAccent = palette.color(QPalette::HighlightedText).name();
  const QString text = palette.color(QPalette::ButtonText).name();
  const QColor base = palette.color(QPalette::Base);
  const QColor a = palette.color(QPalette::Highlight);
  // The accent laid at 15% over the base, channel by channel: a base of 1.0 under an accent of 0.2
  // gives 0.85 + 0.03 = 0.88.
  const QString tonal = QColor::fromRgbF(base.redF() * 0.85 + a.redF() * 0.15, base.greenF() * 0.85 + a.greenF() * 0.15,
                                         base.blueF() * 0.85 + a.blueF() * 0.15)
                            .name();
  const QString border = Theme::divider(palette).name();
  // Every kind and state keeps the same outer size: the padding gives back what the border takes,
  // so buttons side by side line up and focus never makes one jump.
  const auto box = [](int border) {
    // The parameter is a width in pixels and hides the colour name outside. With no border the
    // vertical padding is 9, with the 2px focus border 7 + 2 = 9 again; min-height leaves out both
    // insets, so the whole comes to controlHeight.
    return QStringLiteral("padding: %1px %2px; min-height: %3px; border-radius: 8px; font-weight: 600;")
        .arg(verticalInset - border)
        .arg(horizontalInset - border)
        .arg(ThemeStyle::controlHeight - 2 * verticalInset);
  };
  // Only %1 is filled here; %2 stays in the text until each kind adds its ring colour with
  // focus.arg. Filled takes the text colour, as an accent ring would vanish on its accent
  // background.
  const QString focus = QStringLiteral("QPushButton:focus { %1 border: 2px solid %2; }").arg(box(2));
  switch (kind) {
  case ButtonKind::Filled:
    return QStringLiteral("QPushButton { %1 background: %2; color: %3; border: none; }"
                          "QPushButton:disabled { background: %4; color: %5; }")
               .arg(box(0), accent, onAccent, border, palette.color(QPalette::PlaceholderText).name()) +
           focus.arg(text);
  case ButtonKind::Tonal:
    return QStringLiteral("QPushButton { %1 background: %2; color: %3; border: none; }").arg(box(0), tonal, text) +
           focus.arg(accent);
  case ButtonKind::Outlined:
    return QStringLiteral("QPushButton { %1 background: transparent; color: %2; border: 1px solid %3; }")
               .arg(box(1), text, border) +
           focus.arg(accent);
  case ButtonKind::Text:
    return QStringLiteral("QPushButton { %1 background: transparent; color: %2; border: none; }").arg(box(0), accent) +
           focus.arg(accent);
  }
  return {};
}

// Keeps the look in step with the palette (light and dark) and the icon's colour with the text.
class ButtonStyler : public QObject {
public:
  // A child of its button, so it is deleted with it and nobody has to keep a pointer.
  ButtonStyler(QPushButton *button, ButtonKind kind, QString icon) : QObject(button), m_kind(kind), m_icon(std::move(icon)) {
    apply(button);
    button->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::ApplicationPaletteChange) apply(static_cast<QPushButton *>(watched));
    return false;
  }

private:
  // From the application's palette: the style sheet changes the button's own, which must not feed
  // back into it.
  void apply(QPushButton *button) {
    const QPalette palette = QApplication::palette();
    const QString style = styleFor(m_kind, palette);
    if (button->styleSheet() != style) button->setStyleSheet(style);
    if (m_icon.isEmpty()) return;
    const QColor colour = m_kind == ButtonKind::Filled   ? palette.color(QPalette::HighlightedText)
                          : m_kind == ButtonKind::Text ? palette.color(QPalette::Highlight)
                                                       : palette.color(QPalette::ButtonText);
    button->setIcon(tintedIcon(m_icon, colour, Theme::mutedText(palette)));
    button->setIconSize(QSize(18, 18));
  }

  ButtonKind m_kind;
  QString m_icon;
};

} // namespace

QPushButton *makeButton(ButtonKind kind, const QString &text, const QString &icon, QWidget *parent) {
  auto *button = new QPushButton(parent);
  button->setCursor(Qt::PointingHandCursor);
  // Otherwise Qt could make the button a dialog's default button, which answers Enter pressed
  // elsewhere in the dialog.
  button->setAutoDefault(false);
  relabelButton(button, text);
  new ButtonStyler(button, kind, icon);
  return button;
}

void relabelButton(QPushButton *button, const QString &text) {
  button->setText(text);
  button->setAccessibleName(text);
}

namespace {
class EnterPressesButtons : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // Enter on the number pad carries KeypadModifier and still counts; Ctrl+Enter or Shift+Enter
    // goes on unhandled.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto *button = qobject_cast<QAbstractButton *>(watched);
    // Check boxes and radio buttons keep Space alone, as everywhere.
    if (!button || (!qobject_cast<QPushButton *>(button) && !qobject_cast<QToolButton *>(button))) return false;
    // An unhandled key travels on to parent widgets and passes this filter again, so only the
    // button that has focus may answer.
    if (!button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
    button->animateClick();
    return true;
  }
};
} // namespace

void installEnterPressesButtons() {
  static EnterPressesButtons *installed = nullptr;
  // Before the application exists nothing is stored, so a later call can still install the filter.
  if (installed || !QCoreApplication::instance()) return;
  installed = new EnterPressesButtons(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(installed);
}

#pragma once
// The button kinds the screens use, so every screen's buttons look alike: filled (the one main
// action of a page), tonal (record actions), outlined (printing) and text (quiet actions).

#include <QPushButton>

enum class ButtonKind { Filled, Tonal, Outlined, Text };

// text: shown as given (already translated); icon: an icon name of assets/icons, or empty.
QPushButton *makeButton(ButtonKind kind, const QString &text, const QString &icon, QWidget *parent);
// Sets text, accessible name and icon together, as a language or palette change needs.
void relabelButton(QPushButton *button, const QString &text);

// Enter on a focused push or tool button presses it, as Space does, in every window of the
// program: the keyboard path through a screen never stops at a button Enter cannot press.
// Installed once, by the first root view.
void installEnterPressesButtons();

#pragma once
// The language menu of the title bar: a button with the tooltip "Language" opening the 17
// language names, the current one checked. Hidden until the start language has been chosen.

#include <QToolButton>

class QActionGroup;
class QMenu;

class LanguageMenuView : public QToolButton {
  Q_OBJECT
public:
  explicit LanguageMenuView(QWidget *parent = nullptr);

  QMenu *languageList() const { return m_list; }
  // Opens the list under the button, the current language active for the keyboard.
  void openList();

protected:
  void changeEvent(QEvent *event) override;

private:
  void retranslate();
  void markCurrent();

  QMenu *m_list;
  QActionGroup *m_group;
};

#pragma once
// The band across the top of the shell: the menu button of narrow windows, the brand, and the
// global controls on the right.

#include <QWidget>

#include <vector>

class ElidedLabel;
class LanguageMenuView;
class QToolButton;
class RecordStore;
class UpdateControl;
class UrlOpener;

// The global controls at the right end, in order (the update control, then the language menu).
std::vector<QWidget *> titleBarControls(RecordStore &store, UrlOpener &urlOpener, QWidget *parent);

class TitleBar : public QWidget {
  Q_OBJECT
public:
  TitleBar(RecordStore &store, UrlOpener &urlOpener, QWidget *parent = nullptr);

  QToolButton *menuButton() const { return m_menuButton; }
  // Hidden until the start language has been chosen.
  LanguageMenuView *languageMenu() const;
  // Takes no space until a newer version is offered.
  UpdateControl *updateControl() const;
  void setMenuButtonVisible(bool visible);
  void retranslate();

  QString productName() const;
  QString byline() const;

signals:
  void menuRequested();

protected:
  void changeEvent(QEvent *event) override;

private:
  void updateMargins();

  QToolButton *m_menuButton;
  ElidedLabel *m_name;
  ElidedLabel *m_byline;
};

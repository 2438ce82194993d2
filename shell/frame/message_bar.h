#pragma once
// One sentence at the bottom of the window for a few seconds: what a screen says after an action
// ("Saved.", a refusal). A new sentence replaces the one shown.

#include <QTimer>
#include <QWidget>

class QLabel;

class MessageBar : public QWidget {
  Q_OBJECT
public:
  static constexpr int shownMs = 4000;

  explicit MessageBar(QWidget *parent);
  void showMessage(const QString &sentence);
  QString message() const; // empty when nothing is shown

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void place();

  QLabel *m_text;
  QTimer m_timer;
};

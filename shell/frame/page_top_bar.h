#pragma once
// The bar across the top of a page shown over a section: a back button, the page's title cut with
// an ellipsis, and the page's own buttons at the end.

#include <QWidget>

class ElidedLabel;
class QHBoxLayout;
class QToolButton;

class PageTopBar : public QWidget {
  Q_OBJECT
public:
  explicit PageTopBar(QWidget *parent = nullptr);

  void setTitle(const QString &title);
  QString title() const;
  // Adds a button (or any control) at the end of the bar, in order.
  void addTrailing(QWidget *control);
  QToolButton *backButton() const { return m_back; }

signals:
  void backRequested();

protected:
  void changeEvent(QEvent *event) override;

private:
  void retranslate();

  QToolButton *m_back;
  ElidedLabel *m_title;
  QHBoxLayout *m_trailing;
};

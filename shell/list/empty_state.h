#pragma once
// What a list shows instead of rows when it has none: the table's icon, a line saying why, and a
// hint on what to do next, centred.

#include <QWidget>

class QLabel;

class EmptyState : public QWidget {
  Q_OBJECT
public:
  explicit EmptyState(QWidget *parent = nullptr);

  void setIcon(const QString &name);
  // Shown as given (already translated); an empty hint hides its line.
  void setTexts(const QString &title, const QString &hint = {});
  QString title() const;
  QString hint() const;

protected:
  void changeEvent(QEvent *event) override;

private:
  void paintIcon();

  QString m_iconName;
  QLabel *m_icon;
  QLabel *m_title;
  QLabel *m_hint;
};

#pragma once
// A date shown as text in a read-only box with a calendar button; the calendar opens in a small
// popup below the box and hands back the date the user picks. A clearable one also has a "Clear
// date" button while it shows a date, and Delete or Backspace in the box clears it.

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAction;
class QCalendarWidget;
class QLineEdit;

class DateInput : public QWidget {
  Q_OBJECT
public:
  static QDate firstDate() { return QDate(1950, 1, 1); }
  static QDate lastDate() { return QDate(2100, 1, 1); }

  explicit DateInput(QWidget *parent = nullptr);

  // The shown date; none shows an empty box. A date the user has not picked may lie outside the
  // picker's range, and is shown as it is.
  void setDate(std::optional<QDate> date);
  std::optional<QDate> date() const { return m_date; }

  // Accessible name of the box and the calendar.
  void setLabel(const QString &label);
  void setClearable(bool clearable);
  // Empties the box, when clearable and showing a date.
  void clear();
  QAction *clearAction() const { return m_clear; }

  // Opens the calendar on the shown date, or on today when there is none.
  void openPicker();
  // The open calendar, null when closed.
  QCalendarWidget *picker() const;
  QLineEdit *box() const { return m_box; }

signals:
  void picked(const QDate &date);
  void cleared();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void choose(const QDate &date);
  void updateIcon();
  void updateClear();
  void nameButtons();

  QLineEdit *m_box;
  QAction *m_calendar;
  QAction *m_clear;
  bool m_clearable = false;
  QPointer<QWidget> m_popup;
  std::optional<QDate> m_date;
  QString m_label;
};

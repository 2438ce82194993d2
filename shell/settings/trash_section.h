#pragma once
// Recently deleted, on the settings page: what was deleted in the last 30 days, here or on another
// device, newest first, each with "Put back". Follows the store, so a delete anywhere shows at once.

#include <QPointer>
#include <QWidget>

#include <string>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;
class ShellContext;

class TrashSection : public QWidget {
  Q_OBJECT
public:
  explicit TrashSection(ShellContext &context, QWidget *parent = nullptr);

  // The "Put back" buttons shown, newest entry first.
  QList<QPushButton *> putBackButtons() const { return m_putBack; }
  QPushButton *showAllButton() const { return m_showAll; }
  // Tab reaches the section's buttons right after this widget.
  void chainAfter(QWidget *previous);

  // Puts the entry back; its title names it in the sentence that follows.
  void putBack(const std::string &entryId, const QString &title);

protected:
  void changeEvent(QEvent *event) override;

private:
  void retranslate();
  void rebuild();
  static QCoro::Task<void> runPutBack(QPointer<TrashSection> self, std::string entryId, QString title);

  ShellContext &m_context;
  QLabel *m_heading;
  QLabel *m_intro;
  QLabel *m_empty;
  QWidget *m_rows;
  QVBoxLayout *m_rowsLayout;
  QPushButton *m_showAll;
  QList<QPushButton *> m_putBack;
  QPointer<QWidget> m_before;
  bool m_chained = false; // rows are built once the page has placed the section in its tab chain
  bool m_expanded = false;
  bool m_working = false;
};

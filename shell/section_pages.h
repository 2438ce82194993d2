#pragma once
// Where the navigation gets each section's page. The dashboard, record list, reports and settings
// screens are created here; a section whose screen is not written yet shows its heading.

#include "navigation_section.h"

#include <QWidget>

class QLabel;
struct TableDefinition;

QWidget *dashboardPage(ShellContext &context, OpenSection openSection, QWidget *parent);
QWidget *reportsPage(ShellContext &context, QWidget *parent);
QWidget *settingsPage(RecordStore &store, QWidget *parent);

// A page holding only its title, relabelled when the language changes.
class SectionHeadingPage : public QWidget {
  Q_OBJECT
public:
  // title: the English text, translated at every rebuild
  SectionHeadingPage(RecordStore &store, QString title, QWidget *parent = nullptr);
  QString heading() const;

protected:
  void changeEvent(QEvent *event) override;

private:
  void retranslate();

  QString m_title;
  QLabel *m_heading;
};

#include "section_pages.h"

#include "dashboard_screen.h"
#include "record_store.h"
#include "reports_list.h"
#include "theme.h"
#include "translate.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

QWidget *dashboardPage(ShellContext &context, OpenSection openSection, QWidget *parent) {
  return new DashboardScreen(context, std::move(openSection), parent);
}

QWidget *reportsPage(ShellContext &context, QWidget *parent) {
  return new ReportsList(context, parent);
}

QWidget *settingsPage(RecordStore &store, QWidget *parent) {
  return new SectionHeadingPage(store, QStringLiteral("Settings"), parent);
}

SectionHeadingPage::SectionHeadingPage(RecordStore &store, QString title, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_heading(new QLabel(this)) {
  m_heading->setObjectName(QStringLiteral("sectionHeading"));
  m_heading->setFont(Theme::sizedFont(font(), 24, QFont::Bold));
  m_heading->setTextFormat(Qt::PlainText);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->addWidget(m_heading);
  layout->addStretch(1);
  retranslate();
  // A language change reaches the screens as a store notification.
  connect(&store, &RecordStore::changed, this, &SectionHeadingPage::retranslate);
}

QString SectionHeadingPage::heading() const { return m_heading->text(); }

void SectionHeadingPage::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void SectionHeadingPage::retranslate() { m_heading->setText(translate(m_title)); }

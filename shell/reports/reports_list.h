#pragma once
// The Reports section: one card per report of the product, in the order the product declares
// them. Clicking a card, or Enter or Space on it, opens the report over the section.

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QLabel;
class ShellContext;
struct ReportDefinition;

// A card with a chart icon, the report's title and description, and a chevron toward its page.
class ReportCard : public QAbstractButton {
  Q_OBJECT
public:
  ReportCard(const ReportDefinition &report, QWidget *parent = nullptr);

  const ReportDefinition &report() const { return m_report; }
  QString title() const;
  QString description() const;
  void retranslate();

protected:
  void paintEvent(QPaintEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void changeEvent(QEvent *event) override;
  QSize sizeHint() const override;

private:
  void restyle();

  const ReportDefinition &m_report;
  QLabel *m_icon;
  QLabel *m_title;
  QLabel *m_description;
  QLabel *m_chevron;
};

class ReportsList : public QWidget {
  Q_OBJECT
public:
  explicit ReportsList(ShellContext &context, QWidget *parent = nullptr);

  const std::vector<ReportCard *> &cards() const { return m_cards; }

private:
  std::vector<ReportCard *> m_cards;
};

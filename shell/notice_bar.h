#pragma once
// Sentences that must not be missed (a document kept aside because it could not be read, a table
// nearly full, a failure of work started in the background), each shown until the user dismisses
// it. A sentence once dismissed is not shown again in this run.

#include <QSet>
#include <QWidget>

class QVBoxLayout;
class RecordStore;

class NoticeBar : public QWidget {
  Q_OBJECT
public:
  explicit NoticeBar(RecordStore &store, QWidget *parent = nullptr);

  void showNotice(const QString &sentence);
  QStringList shownNotices() const;

protected:
  void changeEvent(QEvent *event) override;

private:
  void takeStoreNotices();
  void retranslate();

  RecordStore &m_store;
  QVBoxLayout *m_layout;
  QSet<QString> m_seen;
};

#pragma once
// The root of the user interface: a loading page until the store has loaded, then the shell.

#include "shell_screen.h"

#include <QStringList>
#include <QWidget>

class BusyIndicator;
class QStackedLayout;
class RecordStore;
class ShellScreen;

class RootView : public QWidget {
  Q_OBJECT
public:
  explicit RootView(RecordStore &store, QWidget *parent = nullptr, ShellServices services = {});

  // Null while loading.
  ShellScreen *shell() const { return m_shell; }
  bool isLoading() const { return m_shell == nullptr; }
  // Shown in the shell's notice bar; kept until the shell is there.
  void showNotice(const QString &sentence);
  // One sentence in the message bar for a few seconds; before the shell is there, a notice.
  void showMessage(const QString &sentence);

protected:
  void changeEvent(QEvent *event) override;
  // A window holding unsaved typing asks before it closes.
  void closeEvent(QCloseEvent *event) override;

private:
  void rebuild();
  void retranslate();

  RecordStore &m_store;
  QStackedLayout *m_stack;
  QWidget *m_loadingPage = nullptr;
  BusyIndicator *m_busy = nullptr;
  ShellScreen *m_shell = nullptr;
  ShellServices m_services;
  QStringList m_pendingNotices;
  bool m_discardAnswered = false; // the user chose to discard: the next close goes through
};

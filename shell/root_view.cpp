/*
 * Keeps a loading page up until the store has loaded, then builds the shell and holds early
 * notices back until it can show them. The constructor and the store's change signal both lead to
 * rebuild(), which builds the shell once. A close with unsaved work is first refused; a coroutine
 * then asks the user and closes the widget again after a yes.
 */
#include "root_view.h"

#include "busy_indicator.h"
#include "buttons.h"
#include "record_store.h"
#include "notice_bar.h"
#include "shell_screen.h"
#include "task_runner.h"
#include "translate.h"

#include <QCloseEvent>
#include <QEvent>
#include <QPointer>
#include <QGridLayout>
#include <QStackedLayout>

#include <utility>

RootView::RootView(RecordStore &store, QWidget *parent, ShellServices services)
    : QWidget(parent), m_store(store), m_stack(new QStackedLayout(this)), m_services(services) {
  setObjectName(QStringLiteral("root"));
  installEnterPressesButtons();
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  connect(&m_store, &RecordStore::changed, this, &RootView::rebuild);
  if (!m_store.loaded()) {
    m_loadingPage = new QWidget(this);
    m_loadingPage->setObjectName(QStringLiteral("loadingPage"));
    m_busy = new BusyIndicator(m_loadingPage);
    m_busy->setObjectName(QStringLiteral("loadingIndicator"));
    auto *centre = new QGridLayout(m_loadingPage);
    centre->addWidget(m_busy, 0, 0, Qt::AlignCenter);
    m_stack->addWidget(m_loadingPage);
    retranslate();
  }
  // Covers a store that was loaded before this view existed and may send no further change.
  rebuild();
}

void RootView::rebuild() {
  if (m_shell || !m_store.loaded()) return;
  // The store loads once; the loading page never comes back.
  m_shell = new ShellScreen(m_store, this, m_services);
  m_stack->addWidget(m_shell);
  m_stack->setCurrentWidget(m_shell);
  // The list is emptied as it is handed over, so waiting sentences appear once and in the order
  // they came.
  for (const auto &sentence : std::exchange(m_pendingNotices, {})) m_shell->noticeBar()->showNotice(sentence);
  if (m_loadingPage) {
    m_loadingPage->deleteLater();
    m_loadingPage = nullptr;
    // The indicator is a child of the loading page and goes with it; the null keeps retranslate()
    // off it.
    m_busy = nullptr;
  }
}

void RootView::showNotice(const QString &sentence) {
  if (m_shell) m_shell->noticeBar()->showNotice(sentence);
  else m_pendingNotices << sentence;
}

void RootView::showMessage(const QString &sentence) {
  if (m_shell) m_shell->showMessage(sentence);
  else showNotice(sentence);
}

namespace {
QCoro::Task<void> closeAfterAsking(QPointer<RootView> root, QPointer<ShellScreen> shell, bool *answered) {
  const bool discard = co_await shell->askToDiscard();
  // answered points into root, so root must be checked before it is written.
  if (!discard || !root) co_return;
  *answered = true;
  root->close();
}
} // namespace

void RootView::closeEvent(QCloseEvent *event) {
  if (m_discardAnswered || !m_shell || !m_shell->hasUnsavedWork()) {
    QWidget::closeEvent(event);
    return;
  }
  // The event needs its answer now, while the question waits for the user.
  event->ignore();
  startDetached(closeAfterAsking(QPointer<RootView>(this), QPointer<ShellScreen>(m_shell), &m_discardAnswered));
}

void RootView::retranslate() {
  if (m_busy) m_busy->setAccessibleName(translate(QStringLiteral("Loading")));
}

void RootView::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

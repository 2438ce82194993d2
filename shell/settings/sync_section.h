#pragma once
// The end of the settings page: where this data folder syncs to, what sync is doing right now and
// the last failure, and turning sync on and off. Follows the store's every change, so the status
// line moves with each run without polling.

#include <QPointer>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class ServiceSyncEngine;
class ShellContext;

class SyncSection : public QWidget {
  Q_OBJECT
public:
  explicit SyncSection(ShellContext &context, QWidget *parent = nullptr);

  QLabel *statusLabel() const { return m_status; }
  QLabel *errorLabel() const { return m_error; }
  QLineEdit *addressInput() const { return m_address; }
  QLineEdit *accountInput() const { return m_account; }
  QPushButton *saveServiceButton() const { return m_saveService; }
  QPushButton *syncNowButton() const { return m_syncNow; }
  QPushButton *turnOffButton() const { return m_turnOff; }
  QPushButton *newPasswordButton() const { return m_newPassword; }
  QPushButton *turnOnButton() const { return m_turnOn; }
  // The widgets Tab reaches, in order, for the page's tab chain.
  QList<QWidget *> focusChain() const;

  void turnOn(bool newPassword);
  void saveService();

protected:
  void changeEvent(QEvent *event) override;

private:
  ServiceSyncEngine *engine() const;
  void retranslate();
  void refresh();

  static QCoro::Task<void> runTurnOn(QPointer<SyncSection> self, bool newPassword, QString address, QString account);
  // Keeps a typed address and account key; the failure's sentence when one is refused.
  static QCoro::Task<std::optional<QString>> keepTypedService(QPointer<SyncSection> self, QString address, QString account);
  static QCoro::Task<void> runSaveService(QPointer<SyncSection> self, QString address, QString account);
  static QCoro::Task<void> readAccountKept(QPointer<SyncSection> self);

  ShellContext &m_context;
  QLabel *m_heading;
  QLabel *m_intro;
  QLabel *m_addressLabel;
  QLineEdit *m_address;
  QLabel *m_accountLabel;
  QLineEdit *m_account;
  QPushButton *m_saveService;
  QLabel *m_status;
  QLabel *m_error;
  QPushButton *m_syncNow;
  QPushButton *m_turnOff;
  QPushButton *m_newPassword;
  QPushButton *m_turnOn;
  bool m_accountKept = false;
  bool m_asking = false; // the password dialog is open or its operation runs
};

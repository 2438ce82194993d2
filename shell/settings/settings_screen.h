#pragma once
// The last section: the interface language, the business details printed on every document, how
// money is shown, the data tools (backup, restore, sample data), sync and what was deleted lately.
//
// The business inputs and the decimals switch edit a working copy that reaches the store only with
// "Save". Until then a change made elsewhere (a restore, another device) shows in every input the
// user has not edited, so "Save" never writes back what was replaced.

#include "json.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <string>
#include <vector>

class BusyIndicator;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class ShellContext;
class SyncSection;
class TrashSection;
struct StoreChange;

class SettingsScreen : public QWidget {
  Q_OBJECT
public:
  explicit SettingsScreen(ShellContext &context, QWidget *parent = nullptr);

  // The business inputs, in the page's order; the product's own settings follow under its heading.
  static constexpr std::array<const char *, 5> inputKeys{"business", "address", "phone", "currency", "footer"};

  QComboBox *languageBox() const { return m_language; }
  QLineEdit *input(const std::string &key) const;
  QCheckBox *decimalsSwitch() const { return m_decimals; }
  QPushButton *saveButton() const { return m_save; }
  QPushButton *saveBackupButton() const { return m_saveBackup; }
  QPushButton *restoreBackupButton() const { return m_restoreBackup; }
  QPushButton *sampleButton() const { return m_sample; }
  QScrollArea *scrollArea() const { return m_scroll; }
  SyncSection *syncSection() const { return m_sync; }
  TrashSection *trashSection() const { return m_trash; }
  bool isBusy() const;

  // The settings "Save" would store now.
  Json workingCopy() const;

  // What the buttons do; each starts its work and returns at once.
  void save();
  void saveBackup();
  void restoreBackup();
  void addSampleData();

protected:
  void changeEvent(QEvent *event) override;

private:
  void retranslate();
  void followStore(const StoreChange &change);
  void showLanguage();
  void setBusy(bool busy);
  QString storedText(const std::string &key) const;
  bool storedDecimals() const;

  static QCoro::Task<void> runSave(QPointer<SettingsScreen> self, Json settings);
  static QCoro::Task<void> runSaveBackup(QPointer<SettingsScreen> self);
  static QCoro::Task<void> runRestore(QPointer<SettingsScreen> self);
  static QCoro::Task<void> runSample(QPointer<SettingsScreen> self);

  ShellContext &m_context;
  QScrollArea *m_scroll;
  SyncSection *m_sync = nullptr;
  TrashSection *m_trash = nullptr;
  QLabel *m_languageHeading;
  QComboBox *m_language;
  QLabel *m_languageNote;
  QLabel *m_businessHeading;
  QLabel *m_businessNote;
  // Every text input: the business ones, then the product's.
  std::vector<std::string> m_keys;
  std::vector<QLabel *> m_labels;
  std::vector<QLineEdit *> m_inputs;
  // The text each input started from or was last saved as: an input that still shows it follows
  // the store.
  std::vector<QString> m_shown;
  QLabel *m_productHeading = nullptr;
  QLabel *m_productNote = nullptr;
  QCheckBox *m_decimals = nullptr;
  bool m_decimalsEdited = false;
  QPushButton *m_save;
  QLabel *m_dataHeading;
  QLabel *m_dataNote;
  QPushButton *m_saveBackup;
  QPushButton *m_restoreBackup;
  QPushButton *m_sample;
  BusyIndicator *m_busy;
  QPointer<QWidget> m_focusBeforeBusy;
  int m_working = 0;
};

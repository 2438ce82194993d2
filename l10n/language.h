#pragma once
// The language of the user interface: which one is current, its catalogue behind translate(), and
// how it is chosen at start and changed later. English needs no catalogue; every other language
// reads "<code>.json" from the catalogue folder, the resources' "assets/l10n" unless told otherwise.
//
// A screen asks currentLanguage() (or CurrentLanguage::instance().code()) and relabels when the
// store announces a language change, or on QEvent::LanguageChange; CurrentLanguage::changed is
// there for what has no store.

#include "catalogue.h"

#include <QLocale>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

class QTranslator;
class RecordStore;
class SecureStorage;

// The secure-storage entry holding the code of the language last chosen by the user.
inline const QString languageStorageKey = QStringLiteral("qd.lang.v1");

class CurrentLanguage : public QObject {
  Q_OBJECT
public:
  static CurrentLanguage &instance();
  ~CurrentLanguage() override;

  QString code() const { return m_code; }
  bool isRightToLeft() const { return m_rightToLeft; }
  const Catalogue &catalogue() const { return m_catalogue; }
  // From the first selectStartLanguage() on, the language can be chosen (the menu shows).
  bool isChoosable() const { return m_choosable; }

signals:
  // After the whole program has switched: translate, locale, layout direction, Qt's own texts.
  void changed(const QString &code);
  void choosableChanged();

private:
  CurrentLanguage();
  void switchQtTranslations(const QString &code);

  friend void loadLanguage(QString code);
  friend QCoro::Task<void> setLanguage(QString code);
  friend QCoro::Task<void> selectStartLanguage(std::shared_ptr<SecureStorage> storage, QStringList preferredLocales);
  friend void setCatalogueFolder(QString folder);

  QString m_code = QStringLiteral("en");
  bool m_rightToLeft = false;
  bool m_choosable = false;
  Catalogue m_catalogue;
  QString m_catalogueFolder = QStringLiteral(":/assets/l10n");
  std::shared_ptr<SecureStorage> m_storage; // none until selectStartLanguage() brings one
  std::unique_ptr<QTranslator> m_qtTranslator;
};

QString currentLanguage();

// Makes a language current; a code that is not in the language table means English. A catalogue
// that is missing or broken leaves English texts.
void loadLanguage(QString code);
// Makes it current and remembers the choice in secure storage, when there is one; a failure to
// store is ignored.
QCoro::Task<void> setLanguage(QString code);
// The stored choice, else the first of the system's preferred locales that is a language of the
// table, else English. A storage that cannot be read counts as holding nothing. Only a choice
// made by the user is stored, never what this finds.
QCoro::Task<void> selectStartLanguage(std::shared_ptr<SecureStorage> storage,
                                      QStringList preferredLocales = QLocale::system().uiLanguages());

// The store announces every language change, so every screen relabels at once.
void announceLanguageTo(RecordStore &store);
// Where catalogues are read from; tests read their own.
void setCatalogueFolder(QString folder);

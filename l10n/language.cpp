/*
 * Keeps the program's current language in one shared CurrentLanguage object and applies changes to
 * it. loadLanguage does the switch: it replaces the catalogue, the default locale, the layout
 * direction and Qt's own translations, then emits changed. setLanguage also stores the choice, and
 * selectStartLanguage picks the first language from storage, the preferred locales or English. The
 * catalogue folder has to be set before a language is loaded.
 */
#include "language.h"

#include "language_table.h"
#include "record_store.h"
#include "secure_storage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

static void initCatalogueResources() {
#ifdef TORQUELL_HAS_CATALOGUES
  // Resources compiled into a static library are registered by hand.
  static const bool done = [] {
    Q_INIT_RESOURCE(catalogues);
    return true;
  }();
  (void)done;
#endif
}

namespace {

void installCatalogueTranslate() {
  // The catalogue is fetched at each call, so texts follow a language switch without a new
  // installation.
  installTranslate([](const QString &text, const TranslateValues &values) {
    return translateWith(CurrentLanguage::instance().catalogue(), text, values);
  });
}

// The language part of a locale name ("pt-BR", "zh_Hans_CN"), with the codes ISO 639 has
// withdrawn replaced by their successors.
QString languageOfLocale(const QString &locale) {
  // "pt-BR" gives "pt" and "zh_Hans_CN" gives "zh".
  const QString language = locale.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
  if (language == QLatin1String("in")) return QStringLiteral("id");
  if (language == QLatin1String("iw")) return QStringLiteral("he");
  if (language == QLatin1String("ji")) return QStringLiteral("yi");
  return language;
}

} // namespace

CurrentLanguage &CurrentLanguage::instance() {
  static CurrentLanguage language;
  return language;
}

CurrentLanguage::CurrentLanguage() { initCatalogueResources(); }
CurrentLanguage::~CurrentLanguage() = default;

void CurrentLanguage::switchQtTranslations(const QString &code) {
  if (!QCoreApplication::instance()) return;
  bool announced = false;
  // The old translator must be removed from the application before it is destroyed. Removing or
  // installing one makes Qt send the LanguageChange event itself, which announced records so that
  // it is not sent again below.
  if (m_qtTranslator) {
    announced = QCoreApplication::removeTranslator(m_qtTranslator.get());
    m_qtTranslator.reset();
  }
  // The toolkit's standard texts (dialog buttons, date pickers), where the system has them.
  if (code != QLatin1String("en")) {
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get())) {
      m_qtTranslator = std::move(translator);
      announced = true;
    }
  }
  // Every widget hears of the change, with or without Qt's tables for this language.
  if (!announced) {
    QEvent event(QEvent::LanguageChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
  }
}

QString currentLanguage() { return CurrentLanguage::instance().code(); }

void loadLanguage(QString code) {
  CurrentLanguage &state = CurrentLanguage::instance();
  installCatalogueTranslate();
  const LanguageEntry &entry = languageEntry(code);
  // English needs no catalogue, since the texts in the code are already English. From here on
  // entry.code counts, not the code passed in.
  state.m_catalogue = entry.code == QLatin1String("en") ? Catalogue() : readCatalogue(state.m_catalogueFolder, entry.code);
  state.m_code = entry.code;
  state.m_rightToLeft = entry.rightToLeft;
  // German writes every noun with a capital, also in the middle of a sentence.
  setLabelsKeepCapitals(entry.code == QLatin1String("de"));
  QLocale::setDefault(QLocale(entry.code));
  QGuiApplication::setLayoutDirection(entry.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  state.switchQtTranslations(entry.code);
  // Emitted last, so that whoever listens finds the new catalogue, code and direction in place.
  emit state.changed(entry.code);
}

QCoro::Task<void> setLanguage(QString code) {
  loadLanguage(code);
  // The local copy keeps the storage alive while the write is suspended, even if m_storage is
  // replaced meanwhile.
  const std::shared_ptr<SecureStorage> storage = CurrentLanguage::instance().m_storage;
  if (!storage) co_return;
  const QString key = languageStorageKey;
  const QString value = currentLanguage();
  // A failed write is ignored: the new language stays in use, but may not be remembered.
  try {
    const bool stored = co_await storage->write(key, value);
    (void)stored; // the language has switched either way
  } catch (...) {
  }
}

QCoro::Task<void> selectStartLanguage(std::shared_ptr<SecureStorage> storage, QStringList preferredLocales) {
  CurrentLanguage &state = CurrentLanguage::instance();
  installCatalogueTranslate();
  // Set before the first suspension, so that a setLanguage call made while the read is pending can
  // already store its choice.
  state.m_storage = storage;
  if (!state.m_choosable) {
    state.m_choosable = true;
    emit state.choosableChanged();
  }

  std::optional<QString> stored;
  if (storage) {
    const QString key = languageStorageKey;
    // A read that throws is treated like a missing entry, and the choice falls to the preferred
    // locales.
    try {
      std::optional<QString> read = co_await storage->read(key);
      stored = std::move(read);
    } catch (...) {
    }
  }
  if (stored) {
    loadLanguage(*stored);
    co_return;
  }
  // The order of the list decides: the first locale whose language the program knows is taken.
  for (const QString &locale : preferredLocales) {
    const QString language = languageOfLocale(locale);
    if (isLanguageCode(language)) {
      loadLanguage(language);
      co_return;
    }
  }
  loadLanguage(QStringLiteral("en"));
}

void announceLanguageTo(RecordStore &store) {
  // The unique connection makes a repeated call for the same store harmless; it would otherwise be
  // told of each change twice.
  QObject::connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, &store, &RecordStore::announceLanguage,
                   Qt::UniqueConnection);
}

// Has no effect on a catalogue already loaded; the folder is used at the next loadLanguage.
void setCatalogueFolder(QString folder) { CurrentLanguage::instance().m_catalogueFolder = std::move(folder); }

// The desktop program on Linux and macOS: one window holding the whole application.

#include "assets.h"
#include "brand_mark.h"
#include "data_folder.h"
#include "document_store.h"
#include "keychain_storage.h"
#include "language.h"
#include "program.h"
#include "record_store.h"
#include "root_view.h"
#include "start_options.h"
#include "start_probe.h"
#include "sync_engine.h"
#include "task_runner.h"
#include "theme.h"
#include "translate.h"
#include "user_error.h"
#include "workshop.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

// The host's own name, in the window title and message boxes; a name, not translated.
const QString hostName = QStringLiteral("Vantorin");

// The window appears once its first frame is drawn, not as an empty rectangle before it. Where
// the platform cannot make a window transparent this is a plain show().
class FirstFrameReveal : public QObject {
public:
  static void show(QWidget &window) {
    // Wayland has no window opacity; its compositor shows a window only once it has a frame anyway.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
      window.show();
      return;
    }
    window.setWindowOpacity(0.0);
    window.installEventFilter(new FirstFrameReveal(&window));
    window.show();
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint) {
      QPointer<QWidget> window = static_cast<QWidget *>(watched);
      // After this paint has reached the screen.
      QTimer::singleShot(0, window, [window] {
        if (window) window->setWindowOpacity(1.0);
      });
      watched->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

private:
  explicit FirstFrameReveal(QObject *parent) : QObject(parent) {}
};

// One sentence, one plain OK button (the platform's button icons do not suit the flat look).
QMessageBox *errorBox(const QString &sentence) {
  auto *box = new QMessageBox(QMessageBox::Critical, hostName, sentence, QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->button(QMessageBox::Ok)->setIcon(QIcon());
  return box;
}

// Fire and forget: the root shows the loading page meanwhile. The language comes first, so the
// shell appears in it. Reading the documents does not fail; should loading still break, the user
// is told rather than left on the loading page.
QCoro::Task<void> runStartUp(RecordStore &store, std::shared_ptr<SecureStorage> secureStorage) {
  QString failure;
  try {
    const QStringList preferredLocales = QLocale::system().uiLanguages();
    co_await selectStartLanguage(secureStorage, preferredLocales);
    co_await startUp(store);
  } catch (const DocumentError &e) {
    failure = e.message();
  } catch (const UserError &e) {
    failure = e.message();
  } catch (const std::exception &e) {
    failure = QString::fromUtf8(e.what());
  }
  if (failure.isEmpty() || store.loaded()) co_return; // a failed first sync records its own error
  QMessageBox *box = errorBox(translate(QStringLiteral("The stored records could not be loaded ({reason})."),
                                        {{QStringLiteral("reason"), failure}}));
  QObject::connect(box, &QMessageBox::finished, [] { QCoreApplication::exit(1); });
  box->open();
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  installStartProbe(app);
  initApplicationIdentity();
  initAssets();
  Theme::apply(app);

  const StartOptions options = parseStartOptions(QApplication::arguments().mid(1));
  if (!options.error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(options.error));
    return 2;
  }

  const ProductDefinition &product = workshopDefinition();
  OpenedDataFolder opened;
  try {
    DataFolderOptions use;
    use.sync = serviceSync([](const QString &folder) {
      return folderSecureStorage(folder, [](const QString &sentence) { reportError(sentence); });
    });
    opened = openDataFolder(product, options.dataDir, std::move(use));
  } catch (const UserError &e) {
    // Before the event loop runs, so this is the program's only loop.
    errorBox(e.message())->exec();
    return 1;
  }
  RecordStore &store = *opened.store;
  announceLanguageTo(store);
  runStartUp(store, std::make_shared<KeychainStorage>());

  RootView root(store);
  // Failures of work started in the background are told in the message bar.
  setErrorSink([&root](const QString &sentence) { root.showMessage(sentence); });
  root.setWindowTitle(hostName);
  root.setWindowIcon(BrandMark::windowIcon(product.icon));
  root.move(10, 10);
  root.resize(1280, 720);
  FirstFrameReveal::show(root);
  return app.exec();
}

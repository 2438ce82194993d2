// The program's side of app_interface.h: data\app.dll on Windows, the same program the Linux
// executable runs (host/main.cpp), started by ostrevan.exe inside its window. Built only on Windows
// against Qt (app_dll.cmake); the host's side of the boundary is tested under wine with a stand-in.
//
// No QApplication::exec(): Qt's Windows event dispatcher works through the thread's message queue,
// so the host's GetMessage loop drives it, as an MFC or Win32 program hosting Qt widgets does.

#include "app_interface.h"

#include "assets.h"
#include "data_folder.h"
#include "document_store.h"
#include "language.h"
#include "program.h"
#include "record_store.h"
#include "root_view.h"
#include "secure_storage.h"
#include "start_options.h"
#include "sync_engine.h"
#include "task_runner.h"
#include "theme.h"
#include "translate.h"
#include "user_error.h"
#include "workshop.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Secure storage through the host's Credential Manager service. The calls are quick and local,
// so they answer at once; the interface stays a task like every other secure storage.
class HostSecureStorage : public SecureStorage {
public:
  explicit HostSecureStorage(const TorquellHostServices &services) : m_services(services) {}

  QCoro::Task<std::optional<QString>> read(QString key) override {
    std::optional<QString> value;
    const QByteArray name = key.toUtf8();
    std::string bytes(512, '\0');
    std::size_t length = 0;
    int error = m_services.secureRead(m_services.context, name.constData(), bytes.data(), bytes.size(), &length);
    if (error == ERANGE) {
      bytes.resize(length);
      error = m_services.secureRead(m_services.context, name.constData(), bytes.data(), bytes.size(), &length);
    }
    if (error == 0) value = QString::fromUtf8(bytes.data(), qsizetype(length));
    std::fill(bytes.begin(), bytes.end(), '\0');
    co_return value;
  }

  QCoro::Task<bool> write(QString key, QString value) override {
    const QByteArray name = key.toUtf8();
    QByteArray bytes = value.toUtf8();
    const bool written = m_services.secureWrite(m_services.context, name.constData(), bytes.constData(),
                                                std::size_t(bytes.size())) == 0;
    bytes.fill('\0');
    co_return written;
  }

  QCoro::Task<bool> remove(QString key) override {
    const QByteArray name = key.toUtf8();
    const bool removed = m_services.secureRemove(m_services.context, name.constData()) == 0;
    co_return removed;
  }

private:
  TorquellHostServices m_services;
};

// The sync secrets of one data folder, apart from another folder's (as the Linux program keeps
// them in its keychain), in the host's Credential Manager service. The host registers that service
// after the program is made, so it is looked up at each call; sync reads nothing before start-up.
class FolderHostStorage : public SecureStorage {
public:
  FolderHostStorage(std::function<SecureStorage *()> host, const QString &folder) : m_host(std::move(host)) {
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QByteArray hash = QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha256);
    m_prefix = QStringLiteral("folder-%1/").arg(QString::fromLatin1(hash.toHex().left(16)));
  }

  QCoro::Task<std::optional<QString>> read(QString key) override {
    std::optional<QString> value;
    if (SecureStorage *host = m_host()) value = co_await host->read(m_prefix + key);
    co_return value;
  }
  QCoro::Task<bool> write(QString key, QString value) override {
    bool written = false;
    if (SecureStorage *host = m_host()) written = co_await host->write(m_prefix + key, std::move(value));
    co_return written;
  }
  QCoro::Task<bool> remove(QString key) override {
    bool removed = false;
    if (SecureStorage *host = m_host()) removed = co_await host->remove(m_prefix + key);
    co_return removed;
  }

private:
  std::function<SecureStorage *()> m_host;
  QString m_prefix;
};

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
  if (!failure.isEmpty() && !store.loaded())
    reportError(translate(QStringLiteral("The stored records could not be loaded ({reason})."),
                          {{QStringLiteral("reason"), failure}}));
}

} // namespace

struct TorquellApp {
  std::vector<std::string> arguments; // argv[0] first, kept for QApplication's whole life
  std::vector<char *> argv;
  int argc = 0;
  std::unique_ptr<QApplication> application;
  std::unique_ptr<DataFolderLock> lock;
  std::unique_ptr<RecordStore> store;
  std::shared_ptr<SecureStorage> secureStorage;
  TorquellHostServices services{};
};

struct TorquellView {
  TorquellApp *app = nullptr;
  std::unique_ptr<RootView> root;
  TorquellFrameCallback callback = nullptr;
  void *context = nullptr;
};

extern "C" {

__declspec(dllexport) uint32_t torquell_interface_version(void) { return TORQUELL_APP_INTERFACE_VERSION; }

__declspec(dllexport) void torquell_resync_output_streams(void) {
  // app.dll shares the host's C runtime (both link the UCRT DLL), so its streams already follow.
  std::fflush(stdout);
  std::fflush(stderr);
}

__declspec(dllexport) TorquellApp *torquell_app_create(const char *assetFolder, const char *const *arguments,
                                                       int argumentCount) {
  auto app = std::make_unique<TorquellApp>();
  app->arguments.emplace_back("ostrevan");
  for (int i = 0; i < argumentCount; ++i) app->arguments.emplace_back(arguments[i]);
  for (std::string &argument : app->arguments) app->argv.push_back(argument.data());
  app->argv.push_back(nullptr);
  app->argc = int(app->arguments.size());
  // Qt's plug-ins (platform, styles, image formats) sit in the data folder beside app.dll.
  QCoreApplication::addLibraryPath(QDir::fromNativeSeparators(QString::fromUtf8(assetFolder)));
  app->application = std::make_unique<QApplication>(app->argc, app->argv.data());
  initApplicationIdentity();
  initAssets();
  Theme::apply(*app->application);

  QStringList options;
  for (int i = 0; i < argumentCount; ++i) options.append(QString::fromUtf8(arguments[i]));
  const StartOptions start = parseStartOptions(options);
  if (!start.error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(start.error));
    return nullptr;
  }
  const ProductDefinition &product = workshopDefinition();
  DataFolderOptions use;
  TorquellApp *made = app.get();
  use.sync = serviceSync([made](const QString &folder) -> std::shared_ptr<SecureStorage> {
    return std::make_shared<FolderHostStorage>([made] { return made->secureStorage.get(); }, folder);
  });
  try {
    OpenedDataFolder opened = openDataFolder(product, start.dataDir, std::move(use));
    app->lock = std::move(opened.lock);
    app->store = std::move(opened.store);
  } catch (const UserError &e) {
    const std::wstring sentence = e.message().toStdWString();
    ::MessageBoxW(nullptr, sentence.c_str(), L"Vantorin", MB_OK | MB_ICONERROR);
    return nullptr;
  }
  announceLanguageTo(*app->store);
  return app.release();
}

__declspec(dllexport) void torquell_app_register_services(TorquellApp *app, const TorquellHostServices *services) {
  if (!services || services->size < sizeof(TorquellHostServices)) return;
  app->services = *services;
  app->secureStorage = std::make_shared<HostSecureStorage>(app->services);
}

__declspec(dllexport) void torquell_app_reload_system_fonts(TorquellApp *) {
  // Qt's Windows font database reads the system's fonts when asked next; the widgets then relayout.
  QEvent change(QEvent::ApplicationFontChange);
  QCoreApplication::sendEvent(qApp, &change);
}

__declspec(dllexport) void torquell_app_destroy(TorquellApp *app) {
  setErrorSink({});
  app->store.reset();
  app->lock.reset();
  app->application.reset();
  delete app;
}

__declspec(dllexport) TorquellView *torquell_view_create(TorquellApp *app, HWND parent, int width, int height) {
  auto view = std::make_unique<TorquellView>();
  view->app = app;
  view->root = std::make_unique<RootView>(*app->store);
  RootView &root = *view->root;
  root.setWindowFlag(Qt::FramelessWindowHint);
  root.setAttribute(Qt::WA_NativeWindow);
  root.winId(); // makes the native window now
  QWindow *window = root.windowHandle();
  if (!window) return nullptr;
  window->setParent(QWindow::fromWinId(WId(parent)));
  // Physical pixels from the host; Qt sizes in device-independent ones.
  const qreal ratio = window->devicePixelRatio();
  root.resize(int(width / ratio), int(height / ratio));
  root.show();
  setErrorSink([root = QPointer<RootView>(&root)](const QString &sentence) {
    if (root) root->showMessage(sentence);
  });
  // In the message loop, so the host has registered its services first.
  QTimer::singleShot(0, &root, [app] {
    std::shared_ptr<SecureStorage> storage = app->secureStorage;
    runStartUp(*app->store, storage);
  });
  return view.release();
}

__declspec(dllexport) HWND torquell_view_window(TorquellView *view) { return HWND(view->root->winId()); }

__declspec(dllexport) int torquell_view_handle_message(TorquellView *, HWND, UINT message, WPARAM, LPARAM,
                                                        LRESULT *result) {
  // Qt follows the system's light or dark setting through its own palette; the host keeps the
  // title bar. Everything else is the host's.
  if (message == WM_SETTINGCHANGE) {
    QEvent change(QEvent::ThemeChange);
    QCoreApplication::sendEvent(qApp, &change);
  }
  *result = 0;
  return 0;
}

__declspec(dllexport) void torquell_view_set_next_frame_callback(TorquellView *view, TorquellFrameCallback callback,
                                                                 void *context) {
  view->callback = callback;
  view->context = context;
}

__declspec(dllexport) void torquell_view_force_redraw(TorquellView *view) {
  // A child of a hidden window is never exposed, so Qt would not paint it; the first frame is
  // drawn off screen instead (layout, fonts, the loading page), and the window shown then paints
  // at once from it.
  QTimer::singleShot(0, view->root.get(), [view] {
    view->root->grab();
    if (const TorquellFrameCallback callback = std::exchange(view->callback, nullptr)) callback(view->context);
  });
}

__declspec(dllexport) void torquell_view_destroy(TorquellView *view) {
  setErrorSink({});
  delete view;
}

} // extern "C"

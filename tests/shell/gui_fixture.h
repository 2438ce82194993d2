#pragma once
// What every test of the screens sets up once, and undoes after each test.

#include "run_task.h"
#include "assets.h"
#include "fake_open_file_service.h"
#include "fake_print_service.h"
#include "fake_save_file_service.h"
#include "fake_url_opener.h"
#include "program.h"
#include "record_store.h"
#include "root_view.h"
#include "theme.h"
#include "translate.h"

#include <QApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

namespace guifixture {

// The program's identity, bundled fonts and icons, and its theme, as the desktop program has them.
inline void prepareApplication() {
  initApplicationIdentity();
  initAssets();
  Theme::apply(*qApp);
}

// Back to English texts with their placeholders filled, after a test installed a catalogue.
inline void plainTranslate() {
  installTranslate([](const QString &text, const TranslateValues &values) { return fillPlaceholders(text, values); });
}

// One window over its own store on a temporary data folder, loaded, with fake print, save, open
// and URL-opening services.
struct StoreWindow {
  explicit StoreWindow(ProductDefinition definition, QSize size = QSize(1300, 800)) : product(std::move(definition)) {
    root.resize(size);
    root.show();
    runTask(store.load());
  }

  ShellScreen &shell() { return *root.shell(); }

  ProductDefinition product;
  QTemporaryDir dir;
  RecordStore store{product, std::make_unique<DocumentStore>(QStringLiteral("quellmark"), dir.path())};
  FakeSaveFileService saveFile;
  FakePrintService print;
  FakeOpenFileService openFile;
  FakeUrlOpener urls;
  RootView root{store, nullptr, ShellServices{&print, &saveFile, &openFile, &urls}};
};

} // namespace guifixture

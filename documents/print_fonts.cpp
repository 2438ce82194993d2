#include "print_fonts.h"

#include "assets.h"

#include <QFile>
#include <QFontDatabase>

namespace {

QByteArray readAsset(const QString &path) {
  static const bool registered = [] {
    initAssets();
    return true;
  }();
  (void)registered;
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::function<QByteArray(const QString &)> &fontReader() {
  static std::function<QByteArray(const QString &)> reader = readAsset;
  return reader;
}

// Registers one font file; its family, or empty when it does not load.
QString addFont(const QString &path, std::vector<int> &ids) {
  const QByteArray data = fontReader()(path);
  if (data.isEmpty()) return {};
  const int id = QFontDatabase::addApplicationFontFromData(data);
  if (id < 0) return {};
  ids.push_back(id);
  return QFontDatabase::applicationFontFamilies(id).value(0);
}

} // namespace

void setPrintFontReader(std::function<QByteArray(const QString &path)> reader) {
  fontReader() = reader ? std::move(reader) : readAsset;
}

PrintFonts printFonts() {
  static PrintFonts loaded;
  if (loaded.bundled) return loaded;

  std::vector<int> ids;
  const QString regular = addFont(Assets::publicSansRegular, ids);
  const QString bold = regular.isEmpty() ? QString() : addFont(Assets::publicSansBold, ids);
  const QString arabic = bold.isEmpty() ? QString() : addFont(Assets::notoNaskhArabic, ids);
  if (arabic.isEmpty()) {
    // A partial set would mix fonts; drop what did load so the next print starts clean.
    for (int id : ids) QFontDatabase::removeApplicationFont(id);
    return {{QStringLiteral("Helvetica")}, false};
  }
  loaded = {{regular, arabic}, true};
  return loaded;
}

// Renders the icon's SVG to a square PNG at build time, so the sizes in the icon theme are drawn
// by the same SVG renderer the program uses rather than by a converter installed for the build.
// With --ico it writes a Windows icon of several sizes instead, each a 32-bit PNG image (Windows
// Vista and later read PNG entries; the file is a 6-byte header, a 16-byte entry per image, then
// the images), which is all the Windows host's resource needs.
// Usage: render_icon SVG SIZE PNG
//        render_icon --ico SVG ICO SIZE...

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

QImage render(QSvgRenderer &renderer, int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, size, size));
  painter.end();
  return image;
}

void putLe(QByteArray &out, quint32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xff));
}

int writeIco(QSvgRenderer &renderer, const char *path, const QList<int> &sizes) {
  QList<QByteArray> images;
  for (int size : sizes) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    render(renderer, size).save(&buffer, "PNG");
    images.append(png);
  }
  QByteArray out;
  putLe(out, 0, 2);
  putLe(out, 1, 2); // an icon, not a cursor
  putLe(out, quint32(sizes.size()), 2);
  quint32 offset = quint32(6 + 16 * sizes.size());
  for (int i = 0; i < sizes.size(); ++i) {
    const int size = sizes[i];
    out.append(char(size >= 256 ? 0 : size)); // 0 means 256
    out.append(char(size >= 256 ? 0 : size));
    out.append(char(0)); // no palette
    out.append(char(0));
    putLe(out, 1, 2);  // planes
    putLe(out, 32, 2); // bits per pixel
    putLe(out, quint32(images[i].size()), 4);
    putLe(out, offset, 4);
    offset += quint32(images[i].size());
  }
  for (const QByteArray &image : images) out.append(image);
  QFile file(QString::fromLocal8Bit(path));
  if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.flush()) {
    std::fprintf(stderr, "render_icon: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const bool ico = argc >= 5 && QByteArray(argv[1]) == "--ico";
  if (!ico && argc != 4) {
    std::fprintf(stderr, "Usage: render_icon SVG SIZE PNG\n       render_icon --ico SVG ICO SIZE...\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const char *svg = argv[ico ? 2 : 1];
  QSvgRenderer renderer(QString::fromLocal8Bit(svg));
  QList<int> sizes;
  for (int i = ico ? 4 : 2; i < (ico ? argc : 3); ++i) {
    const int size = QByteArray(argv[i]).toInt();
    if (size <= 0 || size > 256) {
      std::fprintf(stderr, "render_icon: %s is not a size from 1 to 256 pixels\n", argv[i]);
      return 1;
    }
    sizes.append(size);
  }
  if (!renderer.isValid()) {
    std::fprintf(stderr, "render_icon: cannot render %s\n", svg);
    return 1;
  }
  if (ico) return writeIco(renderer, argv[3], sizes);
  if (!render(renderer, sizes.front()).save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "render_icon: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

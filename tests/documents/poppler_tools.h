#pragma once
// Reading composed PDFs with poppler's command-line tools, as another program would.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtDebug>

// Runs one poppler tool on the PDF; its standard output as the tool wrote it.
inline QString popplerRaw(const QString &tool, QStringList args, const QByteArray &pdf) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("doc.pdf"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) return {};
  file.close();
  args << path;
  if (tool == QLatin1String("pdftotext")) args << QStringLiteral("-");
  QProcess process;
  process.start(tool, args);
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    qWarning() << tool << "failed:" << process.errorString() << process.readAllStandardError();
    return {};
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The same, with compatibility forms (ligatures, Arabic presentation forms) turned back into plain
// letters.
inline QString poppler(const QString &tool, QStringList args, const QByteArray &pdf) {
  return popplerRaw(tool, std::move(args), pdf).normalized(QString::NormalizationForm_KC);
}

// The lines pdftotext reads, exactly as it reads their letters. The direction marks it puts around
// right-to-left text are its own, not the document's, so they are left out.
inline QStringList extractedLines(const QByteArray &pdf) {
  QString text = popplerRaw(QStringLiteral("pdftotext"), {}, pdf);
  text.remove(QRegularExpression(QStringLiteral("[\\x{202A}-\\x{202E}]")));
  QStringList lines;
  for (const QString &line : text.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) lines << trimmed;
  }
  return lines;
}

// A word pdftotext -bbox finds, with its box in points from the page's top-left corner.
struct PdfWord {
  QString text;
  QRectF box;
};

inline QList<PdfWord> pdfWords(const QByteArray &pdf) {
  static const QRegularExpression pattern(
      QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
  QList<PdfWord> words;
  const QString boxes = popplerRaw(QStringLiteral("pdftotext"), {QStringLiteral("-bbox")}, pdf);
  for (auto it = pattern.globalMatch(boxes); it.hasNext();) {
    const auto m = it.next();
    words.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                        QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
  }
  return words;
}

// The fonts pdffonts lists, without subset tags, each with its "emb" column.
inline QMap<QString, QString> pdfFonts(const QByteArray &pdf) {
  QMap<QString, QString> out;
  const QStringList lines = poppler(QStringLiteral("pdffonts"), {}, pdf).split(QLatin1Char('\n'));
  for (const QString &line : lines.mid(2)) {
    // "ABCDEF+PublicSans-Regular CID TrueType Identity-H yes yes yes 5 0"
    const QStringList cols = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (cols.size() < 6) continue;
    const QString name = cols[0].mid(cols[0].indexOf(QLatin1Char('+')) + 1);
    out.insert(name, cols[cols.size() - 5]);
  }
  return out;
}

#pragma once
// Reading composed PDFs with poppler's command-line tools, as another program would.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtDebug>

// Runs one poppler tool on the PDF; its standard output, with compatibility forms (ligatures,
// Arabic presentation forms) turned back into plain letters.
inline QString poppler(const QString &tool, QStringList args, const QByteArray &pdf) {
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
  return QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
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

#pragma once
// Choosing a file to read: the system's open dialog, filtered to the extensions a feature takes
// (a backup, a spreadsheet to import).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// Files the program reads whole are refused above this size.
constexpr qint64 maxOpenedFileBytes = 15 * 1024 * 1024;

struct ChosenFile {
  QString path;
  qint64 size = -1; // as the system reported it when chosen; -1 when unknown
};

class OpenFileService {
public:
  virtual ~OpenFileService();
  // extensions without the dot, e.g. {"csv", "xlsx"}; none when the user cancelled.
  virtual QCoro::Task<std::optional<ChosenFile>> chooseFile(QString title, QStringList extensions) = 0;
};

// The file's bytes, read off the calling thread. Throws UserError with one sentence for a file
// that is missing, not a file, unreadable, or larger than maxOpenedFileBytes (by the reported size,
// so a huge file is never read, or by what was read, should it have grown).
QCoro::Task<QByteArray> readChosenFile(ChosenFile file);
// The same, here and now: for the command line, which has no event loop to wait in.
QByteArray readChosenFileNow(const ChosenFile &file);

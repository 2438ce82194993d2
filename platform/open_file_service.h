#pragma once
// Choosing a file to read: the system's open dialog, filtered to the extensions a feature takes
// (a backup, a spreadsheet to import).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// Files the program reads whole (an import) are refused above this size unless a feature needs
// more (a backup holds every table).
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
// that is missing, not a file, unreadable, or larger than maxBytes (by the reported size, so a
// huge file is never read, or by what was read, should it have grown).
QCoro::Task<QByteArray> readChosenFile(ChosenFile file, qint64 maxBytes);
// The same, here and now: for the command line, which has no event loop to wait in.
QByteArray readChosenFileNow(const ChosenFile &file, qint64 maxBytes);
// "The file is larger than 15 MB.", with the limit in whole MiB.
QString fileTooLargeSentence(qint64 maxBytes);

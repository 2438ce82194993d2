#pragma once
// Offering bytes to the user as a file: a save dialog starting with a suggested name.

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

class SaveFileService {
public:
  virtual ~SaveFileService();
  // True when the bytes were written to the chosen file; false when the user cancelled or the
  // write failed (the service tells the user about a failed write itself).
  virtual QCoro::Task<bool> saveFile(QString suggestedName, QByteArray bytes) = 0;
};

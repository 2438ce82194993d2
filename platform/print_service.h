#pragma once
// Printing through the system: a preview with the printer dialog and saving as PDF.

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QPagedPaintDevice;

// One composed document, ready for the printer or for a PDF file.
struct PrintJob {
  QString name;   // the print job's name; also the suggested PDF file name without ".pdf"
  QByteArray pdf; // the composed document
  int pageCount = 0;
  // Draws the same pages on a printer (or a preview) from the paper's top-left corner; the
  // document keeps its A4 layout whatever paper is chosen.
  std::function<void(QPagedPaintDevice &)> paint;
};

class PrintService {
public:
  virtual ~PrintService();
  // Completes when the user has printed, saved or closed; cancelling is not an error.
  virtual QCoro::Task<void> print(PrintJob job) = 0;
};

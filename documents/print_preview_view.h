#pragma once
// The print service of the desktop program: a preview of the document with Print (the system's
// print dialog) and Save PDF (the save dialog, suggesting the job name with ".pdf").

#include "print_service.h"
#include "save_file_service.h"

#include <QPointer>
#include <QWidget>

class QDialog;

class PrintPreviewView : public PrintService {
public:
  enum Choice { Print = 2, SavePdf = 3 };

  PrintPreviewView(QWidget *parent, SaveFileService &files);
  QCoro::Task<void> print(PrintJob job) override;

  // The preview while it is open; for tests.
  QDialog *dialog() const { return m_dialog; }

private:
  QPointer<QWidget> m_parent;
  SaveFileService &m_files;
  QPointer<QDialog> m_dialog;
};

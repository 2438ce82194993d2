#include "print_preview_view.h"

#include "dialog_view.h"
#include "translate.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QDialogButtonBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The pages are always A4 and drawn from the paper's corner, whatever paper the printer has.
void setUpPrinter(QPrinter &printer, const QString &jobName) {
  printer.setDocName(jobName);
  printer.setFullPage(true);
  printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

} // namespace

PrintPreviewView::PrintPreviewView(QWidget *parent, SaveFileService &files) : m_parent(parent), m_files(files) {}

QCoro::Task<void> PrintPreviewView::print(PrintJob job) {
  // Owned here: the preview draws from it for as long as the dialog is open.
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  setUpPrinter(*printer, job.name);

  QPointer<QDialog> dialog = new QDialog(m_parent);
  m_dialog = dialog;
  dialog->setWindowTitle(job.name);
  // A page's width at a readable size, but never taller than the screen it opens on, so its
  // buttons are always in reach.
  QSize size(720, 900);
  if (const QScreen *screen = m_parent ? m_parent->screen() : QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
  dialog->resize(size);
  auto *preview = new QPrintPreviewWidget(printer.get(), dialog);
  QObject::connect(preview, &QPrintPreviewWidget::paintRequested, preview,
                   [paint = job.paint](QPrinter *target) { paint(*target); });
  preview->setZoomMode(QPrintPreviewWidget::FitToWidth);

  auto *buttons = new QDialogButtonBox(dialog);
  QPushButton *printButton = buttons->addButton(translate(QStringLiteral("Print")), QDialogButtonBox::ActionRole);
  QPushButton *saveButton = buttons->addButton(translate(QStringLiteral("Save PDF")), QDialogButtonBox::ActionRole);
  buttons->addButton(translate(QStringLiteral("Close")), QDialogButtonBox::RejectRole);
  auto *layout = new QVBoxLayout(dialog);
  layout->addWidget(preview, 1);
  layout->addWidget(buttons);

  DialogChoice choice;
  choice.watch(dialog);
  QObject::connect(printButton, &QPushButton::clicked, &choice, [&choice] { emit choice.chosen(Print); });
  QObject::connect(saveButton, &QPushButton::clicked, &choice, [&choice] { emit choice.chosen(SavePdf); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  dialog->open();

  // The preview may also close while another dialog is up (its choice then goes unheard), so its
  // visibility is what ends the loop.
  const auto open = [&dialog] { return dialog && dialog->isVisible(); };
  bool done = false;
  while (!done && open()) {
    const int chosen = co_await choice.next();
    if (!open()) break;
    buttons->setEnabled(false);
    if (chosen == Print) {
      auto *printDialog = new QPrintDialog(printer.get(), dialog);
      printDialog->open();
      QPointer<QPrintDialog> guard(printDialog);
      const int result = co_await dialogResult(printDialog);
      if (guard) guard->deleteLater();
      if (!open()) break;
      if (result == QDialog::Accepted) {
        job.paint(*printer);
        done = true;
      }
    } else if (chosen == SavePdf) {
      done = co_await m_files.saveFile(job.name + QStringLiteral(".pdf"), job.pdf);
    } else {
      done = true;
    }
    if (dialog) buttons->setEnabled(true);
  }
  // Gone before the printer it previews; this runs from the event loop, not inside a dialog slot.
  delete dialog.data();
}

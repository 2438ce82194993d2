/*
 * Turns a document and its letterhead into a named print job whose PDF and paint function both
 * draw on one finished layout.
 */
#include "print_job.h"

#include "print_painter.h"

#include <memory>

QString printJobName(const PrintDocument &document) {
  return (document.title + QLatin1Char(' ') + document.number).trimmed();
}

PrintJob printJob(const PrintDocument &document, const Letterhead &letterhead) {
  auto layout = std::make_shared<const DocumentLayout>(layoutDocument(document, letterhead));
  PrintJob job;
  job.name = printJobName(document);
  job.pdf = composePdf(*layout);
  job.pageCount = int(layout->pages.size());
  // The lambda shares ownership of the layout, so the pages still exist when it runs after
  // printJob has returned.
  job.paint = [layout](QPagedPaintDevice &device) { paintLayout(*layout, device); };
  return job;
}

QCoro::Task<void> printDocument(const RecordData &data, const PrintDocument &document, PrintService &service) {
  // Everything is composed before the service is awaited, so no reference is held across it.
  return service.print(printJob(document, letterheadOf(data)));
}

#pragma once
// What every screen reaches: the store, the pages shown over the current section, the message bar
// and the platform services. Screens know one another only through the functions that open them
// (openRecordEditor, openForm, openRecordDetail, openReport, openRecordListPage,
// openRecordRowsPage), each taking this context.

#include <QString>

class PrintService;
class QWidget;
class RecordStore;
class OpenFileService;
class SaveFileService;
class UrlOpener;

// A page holding what the user typed and has not saved: leaving it (back, Esc, Alt+Left, another
// section, closing the window) asks first whether to discard it.
class UnsavedWork {
public:
  virtual ~UnsavedWork() = default;
  virtual bool hasUnsavedWork() const = 0;
};

// A page whose keyboard work starts somewhere else than at its first control: a form starts in its
// first input, Back still coming before it in the Tab order.
class StartingFocus {
public:
  virtual ~StartingFocus() = default;
  virtual QWidget *startingFocus() const = 0;
};

class ShellContext {
public:
  virtual ~ShellContext();

  virtual RecordStore &store() = 0;

  // Shows the page over the current section (or over the page on top) and takes it. The page
  // leaves with closePage, by its own choice or by the back button, Esc or Alt+Left; focus then
  // returns to where it was. Choosing another section closes every page.
  virtual void pushPage(QWidget *page) = 0;
  virtual void closePage(QWidget *page) = 0;
  // The user asks to leave the page (its back button): a page with unsaved work asks first.
  virtual void leavePage(QWidget *page) = 0;
  virtual bool isPageOpen(const QWidget *page) const = 0;

  // One sentence for 4 seconds at the bottom of the window.
  virtual void showMessage(const QString &sentence) = 0;

  virtual PrintService &printService() = 0;
  virtual SaveFileService &saveFileService() = 0;
  virtual OpenFileService &openFileService() = 0;
  virtual UrlOpener &urlOpener() = 0;
  // The parent for dialogs.
  virtual QWidget *window() = 0;
};

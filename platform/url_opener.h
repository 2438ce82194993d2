#pragma once
// Opening a web address in the system's default handler, outside the program.

#include <QUrl>

class UrlOpener {
public:
  virtual ~UrlOpener();
  // False when the system could not open it.
  virtual bool openUrl(const QUrl &url) = 0;
};

// QDesktopServices: the browser of the user's desktop.
class DesktopUrlOpener : public UrlOpener {
public:
  bool openUrl(const QUrl &url) override;
};

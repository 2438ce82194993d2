#pragma once
// Remembers the addresses it was asked to open instead of starting a browser.

#include "url_opener.h"

#include <QList>

class FakeUrlOpener : public UrlOpener {
public:
  bool openUrl(const QUrl &url) override {
    if (!opens) return false;
    opened << url;
    return true;
  }
  QList<QUrl> opened;
  bool opens = true; // false: as a system with no program for the address
};

#pragma once
// Remembers the addresses it was asked to open instead of starting a browser.

#include "url_opener.h"

#include <QList>

class FakeUrlOpener : public UrlOpener {
public:
  bool openUrl(const QUrl &url) override {
    opened << url;
    return true;
  }
  QList<QUrl> opened;
};

/*
 * Passes a web address to the desktop's default handler through QDesktopServices.
 */
#include "url_opener.h"

#include <QDesktopServices>

UrlOpener::~UrlOpener() = default;

bool DesktopUrlOpener::openUrl(const QUrl &url) { return QDesktopServices::openUrl(url); }

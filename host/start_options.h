#pragma once
// The desktop program's own arguments (Qt has already taken its own, such as -platform).

#include <QString>
#include <QStringList>

struct StartOptions {
  QString dataDir; // absolute; empty means the platform's folder for the product
  QString error;   // one sentence for the user; the options are unusable when set
};

// arguments: without the program path.
StartOptions parseStartOptions(const QStringList &arguments);

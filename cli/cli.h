#pragma once
// The `torquell` command line over the same core as the desktop program.

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <optional>

struct CliOutput {
  QByteArray out;
  QByteArray err;
  // One line of standard input (secrets are never taken from arguments); none at its end.
  std::function<std::optional<QString>()> readLine;
};

// Runs one command line (without the program name). Exit status: 0 success, 1 a refusal or bad
// input (one sentence on err), 2 wrong usage.
int runCli(const QStringList &args, CliOutput &io);

/*
 * Reads the arguments from left to right into StartOptions, stopping at the first one it cannot
 * accept.
 */
#include "start_options.h"

#include "translate.h"

#include <QDir>

StartOptions parseStartOptions(const QStringList &arguments) {
  StartOptions options;
  const QString dataDirOption = QStringLiteral("--data-dir");
  auto fail = [&options](const QString &sentence, const QString &argument) {
    // Clears a folder already accepted, so a failed parse carries only its error.
    options = StartOptions{};
    options.error = translate(sentence, {{QStringLiteral("argument"), argument}});
    return options;
  };
  bool dataDirSeen = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString &argument = arguments[i];
    QString value;
    if (argument == dataDirOption) {
      if (i + 1 >= arguments.size()) return fail(QStringLiteral("{argument} needs a folder after it."), argument);
      value = arguments[++i];
    } else if (argument.startsWith(dataDirOption + QLatin1Char('='))) {
      // The option name is 10 characters, so --data-dir=records is cut at 11 and leaves records.
      value = argument.mid(dataDirOption.size() + 1);
    } else {
      return fail(QStringLiteral("Unknown argument {argument}; the only option is --data-dir followed by a folder."),
                  argument);
    }
    if (dataDirSeen) return fail(QStringLiteral("{argument} is given more than once."), dataDirOption);
    // An empty value would otherwise resolve to the current directory. Trimming is for this test
    // alone; spaces around a real name are kept.
    if (value.trimmed().isEmpty()) return fail(QStringLiteral("{argument} needs a folder after it."), dataDirOption);
    dataDirSeen = true;
    options.dataDir = QDir::cleanPath(QDir::current().absoluteFilePath(value));
  }
  return options;
}

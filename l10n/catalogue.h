#pragma once
// A text catalogue: English texts as the program writes them, placeholders included, mapped to
// their translations.

#include "translate.h"

#include <QByteArray>
#include <QHash>
#include <QString>

using Catalogue = QHash<QString, QString>;

// Only members whose value is a non-empty text count. Anything but a JSON object gives an empty
// catalogue, so the program shows English.
Catalogue parseCatalogue(const QByteArray &json);
// "<folder>/<code>.json"; empty when missing or unreadable.
Catalogue readCatalogue(const QString &folder, const QString &code);

// The text in the catalogue's language with placeholders filled. A text the program built with a
// number already in it is found under its entry with "{n}" in the number's place.
QString translateWith(const Catalogue &catalogue, const QString &text, const TranslateValues &values);

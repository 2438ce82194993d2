#pragma once
// Service reminders by message: which vehicles are due, the message from the settings' template,
// the owner's phone in international form and the WhatsApp and SMS links that carry the message.
// Nothing is sent from here: the links open the user's own app, where the user presses send.

#include "record_data.h"
#include "schema.h"
#include "translate.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

// The field of a vehicle that says when a reminder was last opened.
inline constexpr const char *reminderSentField = "remindedon";

// A vehicle whose latest next-service date is at most 30 days away, or past.
struct DueService {
  const Record *vehicle = nullptr;
  QDate date;
  qint64 days = 0; // negative when overdue
};
std::optional<DueService> dueService(const Record &vehicle, const RecordData &data, const QDate &today);
// Every due vehicle, the most overdue first.
std::vector<DueService> dueServices(const RecordData &data, const QDate &today);

// A phone number in international form: its digits, country code first, without "+". Spaces,
// dashes, brackets and dots go; "+" or "00" start an international number; a leading 0 (or no
// prefix at all) marks a national one, which takes the country calling code. A number that cannot
// be formed has no digits and a sentence saying why.
struct InternationalPhone {
  QString digits;
  Sentence problem;
};
InternationalPhone internationalPhone(const QString &phone, const QString &callingCode);
// The vehicle owner's phone in international form, by the calling code of the settings.
InternationalPhone ownerPhone(const RecordData &data, const Record &vehicle);

// The default reminder template, an English catalogue text translated where it is used.
QString defaultReminderTemplate();

// The message for one due vehicle: the settings' "reminder" template as typed, or the default in
// the current language when it is empty (without the business while its name is not set), with {owner}, {vehicle}, {date}, {days} and {business}
// filled in one pass (a value that looks like a placeholder stays as it is). Dates are written
// the way `locale` writes them.
QString reminderMessage(const RecordData &data, const DueService &due, const QLocale &locale);

// The links that open the message, percent-encoded as UTF-8.
QUrl whatsAppLink(const QString &digits, const QString &message);
QUrl smsLink(const QString &digits, const QString &message);

// The settings reminders are sent with: "callingcode" and "reminder" (the template).
ProductSettings reminderSettings();

// "Send reminder" on a due vehicle, with the choices "WhatsApp" and "SMS".
std::vector<RecordAction> vehicleActions();

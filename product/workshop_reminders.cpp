#include "workshop_reminders.h"

#include "job_index.h"
#include "workshop_figures.h"
#include "record_store.h"
#include "url_opener.h"
#include "user_error.h"
#include "values.h"

#include <algorithm>

namespace {

// E.164: at most 15 digits with the country code; no real number is shorter than 7.
constexpr int shortestNumber = 7;
// National numbers, without their trunk 0, are at most this long in the countries we serve.
constexpr int longestNational = 10;
constexpr int longestNumber = 15;
constexpr qsizetype longestName = 16; // of a template's placeholder

// The number as written, without the marks people put between its digits; digits of any script
// (Arabic-Indic, Devanagari) become ASCII, so a number typed on an Arabic keyboard still works.
QString withoutSeparators(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c.isSpace() || c == u'-' || c == u'(' || c == u')' || c == u'.' || c == u'/' || c == u'\u2010' ||
        c == u'\u2011' || c == u'\u2012' || c == u'\u2013' || c == u'\u2212' || c.category() == QChar::Other_Format)
      continue;
    if (c.isDigit() && c.digitValue() >= 0) out += QChar(u'0' + c.digitValue());
    else out += c;
  }
  return out;
}

bool allDigits(const QString &text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// "+92", "92" or "0092" as its digits; empty when it is not a calling code.
QString callingCodeDigits(const QString &code) {
  QString digits = withoutSeparators(code);
  if (digits.startsWith(u'+')) digits.remove(0, 1);
  else if (digits.startsWith(QLatin1String("00"))) digits.remove(0, 2);
  if (!allDigits(digits) || digits.size() > 4 || digits.startsWith(u'0')) return {};
  return digits;
}

InternationalPhone unusable(const QString &phone) {
  return {{}, {UI_TEXT("The phone number {phone} cannot be made into an international number; write it with its "
                       "country code, such as +92 300 1234567."),
               {{QStringLiteral("phone"), phone}}}};
}

InternationalPhone checked(QString digits, const QString &phone) {
  if (!allDigits(digits) || digits.startsWith(u'0') || digits.size() < shortestNumber || digits.size() > longestNumber)
    return unusable(phone);
  return {std::move(digits), {}};
}

QString settingText(const RecordData &data, const char *key) {
  if (!data.settings.is_object()) return {};
  const auto it = data.settings.find(key);
  return it == data.settings.end() ? QString() : QString::fromStdString(jsonAsText(*it)).trimmed();
}

// Every {name} of `values` replaced where the template has it; the values themselves are not
// searched again, so an owner called "{date}" stays "{date}".
QString fillOnce(const QString &text, const TranslateValues &values) {
  QString out;
  out.reserve(text.size() + 64);
  qsizetype i = 0;
  while (i < text.size()) {
    if (text[i] == u'{') {
      // Names are short: looking only a little ahead keeps a template of braces linear.
      const qsizetype close = QStringView(text).mid(i + 1, longestName + 1).indexOf(u'}');
      if (close >= 0) {
        const QStringView name = QStringView(text).mid(i + 1, close);
        const auto found = std::find_if(values.begin(), values.end(), [&](const auto &v) { return v.first == name; });
        if (found != values.end()) {
          out += found->second;
          i += close + 2;
          continue;
        }
      }
    }
    out += text[i++];
  }
  return out;
}

QUrl linkWithText(const QByteArray &start, const char *key, const QString &message) {
  return QUrl::fromEncoded(start + '?' + key + '=' + QUrl::toPercentEncoding(message), QUrl::StrictMode);
}

QCoro::Task<void> sendReminder(ActionContext ctx) {
  if (!ctx.store) co_return;
  if (!ctx.urls)
    throw UserError(UI_TEXT("Reminders open in the desktop program; the command torquell reminders lists their links."));
  RecordStore *store = ctx.store;
  const RecordData &data = store->data();
  const QDate now = today();
  const Record *vehicle = data.findRecord("vehicles", ctx.record.id);
  if (!vehicle) co_return;
  const auto due = dueService(*vehicle, data, now);
  if (!due) co_return;
  const InternationalPhone phone = ownerPhone(data, *vehicle);
  if (!phone.problem.isEmpty()) throw UserError(phone.problem);
  const QString message = reminderMessage(data, *due, QLocale());
  const QUrl link = ctx.choice == 1 ? smsLink(phone.digits, message) : whatsAppLink(phone.digits, message);
  if (!ctx.urls->openUrl(link))
    throw UserError(UI_TEXT("This computer has no program that opens the message; install WhatsApp or choose SMS."));
  // Noted on the record as it is now, not on the copy the action began with.
  Record noted = *vehicle;
  noted.values[reminderSentField] = isoDate(now).toStdString();
  co_await store->saveRecord(std::move(noted));
}

} // namespace

std::optional<DueService> dueService(const Record &vehicle, const RecordData &data, const QDate &today) {
  const auto next = latestNextService(vehicle, data);
  if (!next) return std::nullopt;
  const qint64 days = wholeDays(today, *next);
  if (days > 30) return std::nullopt;
  return DueService{&vehicle, *next, days};
}

std::vector<DueService> dueServices(const RecordData &data, const QDate &today) {
  std::vector<DueService> due;
  for (const auto &vehicle : data.allRecords("vehicles"))
    if (auto d = dueService(vehicle, data, today)) due.push_back(*d);
  std::stable_sort(due.begin(), due.end(), [](const DueService &a, const DueService &b) { return a.days < b.days; });
  return due;
}

InternationalPhone internationalPhone(const QString &phone, const QString &callingCode) {
  const QString written = phone.trimmed();
  if (written.isEmpty()) return {{}, {UI_TEXT("This vehicle has no owner phone."), {}}};
  QString digits = withoutSeparators(written);
  if (digits.startsWith(u'+')) return checked(digits.mid(1), written);
  if (digits.startsWith(QLatin1String("00"))) return checked(digits.mid(2), written);
  if (!allDigits(digits)) return unusable(written);
  const QString code = callingCodeDigits(callingCode);
  // Written with the country code but without "+": already international. A national number may
  // begin with the code's digits too (an Indian mobile 91…), and those are at most ten digits long,
  // so a number that short is read as national: a wrong guess would send the message to a stranger.
  if (!code.isEmpty() && !digits.startsWith(u'0') && digits.startsWith(code) && digits.size() > longestNational &&
      digits.size() - code.size() >= shortestNumber)
    return checked(digits, written);
  if (callingCode.trimmed().isEmpty())
    return {{}, {UI_TEXT("Set the country calling code in Settings (such as +92) to send messages to national numbers "
                         "such as {phone}."),
                 {{QStringLiteral("phone"), written}}}};
  if (code.isEmpty())
    return {{}, {UI_TEXT("The country calling code {code} in Settings is not a calling code such as +92."),
                 {{QStringLiteral("code"), callingCode.trimmed()}}}};
  if (digits.startsWith(u'0')) digits.remove(0, 1);
  return checked(code + digits, written);
}

InternationalPhone ownerPhone(const RecordData &data, const Record &vehicle) {
  return internationalPhone(textValue(vehicle, "phone"), settingText(data, "callingcode"));
}

QString defaultReminderTemplate() {
  return UI_TEXT("Hello {owner}, this is {business}: your {vehicle} is due for its next service on {date}, and we "
                 "would be glad to see you.");
}

QString reminderMessage(const RecordData &data, const DueService &due, const QLocale &locale) {
  const Record &vehicle = *due.vehicle;
  const QString model = textValue(vehicle, "model").trimmed();
  const QString reg = textValue(vehicle, "reg").trimmed();
  const TranslateValues values = {
      {QStringLiteral("owner"), textValue(vehicle, "owner").trimmed()},
      {QStringLiteral("vehicle"), model.isEmpty() ? reg : model + u' ' + reg},
      {QStringLiteral("date"), locale.toString(due.date, QStringLiteral("d MMMM yyyy"))},
      {QStringLiteral("days"), QString::number(due.days)},
      {QStringLiteral("business"), settingText(data, "business")},
  };
  const QString typed = settingText(data, "reminder");
  if (!typed.isEmpty()) return fillOnce(typed, values);
  // Before the business name is set, the default does not sign with an empty name.
  const QString standard = settingText(data, "business").isEmpty()
                               ? UI_TEXT("Hello {owner}, your {vehicle} is due for its next service on {date}, and we "
                                         "would be glad to see you.")
                               : defaultReminderTemplate();
  return fillOnce(translate(standard), values);
}

QUrl whatsAppLink(const QString &digits, const QString &message) {
  return linkWithText("https://wa.me/" + digits.toLatin1(), "text", message);
}

QUrl smsLink(const QString &digits, const QString &message) {
  return linkWithText("sms:+" + digits.toLatin1(), "body", message);
}

std::vector<RecordAction> vehicleActions() {
  RecordAction send;
  send.label = UI_TEXT("Send reminder");
  send.icon = QStringLiteral("chat");
  send.run = sendReminder;
  send.isVisible = [](const Record &vehicle, const RecordData &data) { return dueService(vehicle, data, today()).has_value(); };
  send.choices = {UI_TEXT("WhatsApp"), UI_TEXT("SMS")};
  return {send};
}

ProductSettings reminderSettings() {
  return {UI_TEXT("Reminders"),
          UI_TEXT("Opened in WhatsApp or as an SMS from a vehicle whose service is due; {owner}, {vehicle}, {date}, "
                  "{days} and {business} are filled in."),
          {{"callingcode", UI_TEXT("Country calling code"), QStringLiteral("+92")},
           // Empty means the default in the current language, which the hint shows.
           {"reminder", UI_TEXT("Reminder message"), defaultReminderTemplate()}}};
}

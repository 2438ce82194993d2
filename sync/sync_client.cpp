#include "sync_client.h"

#include "http_request.h"
#include "sync_error.h"
#include "translate.h"

#include <QHostAddress>
#include <QNetworkRequest>

#include <algorithm>

namespace {

QString noConnection() { return UI_TEXT("No connection. Sync will try again later."); }

bool isThisComputer(const QString &host) {
  return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

} // namespace

Json readAnswerBody(const QByteArray &body, const QByteArray &contentType) {
  const std::optional<QString> text = answerText(body, contentType);
  if (!text) return Json::object();
  std::optional<Json> parsed = parseJson(text->toStdString());
  if (!parsed || !parsed->is_object()) return Json::object();
  return std::move(*parsed);
}

QString answerErrorMessage(const Json &answer, int status) {
  auto it = answer.find("error");
  if (it != answer.end() && !it->is_null())
    return QString::fromStdString(it->is_string() ? it->get<std::string>() : jsonText(*it));
  // Kept English with its number in it: a stored failure is translated where shown, the number
  // found again under "{n}".
  return fillPlaceholders(UI_TEXT("Sync failed ({n})."), {{QStringLiteral("n"), QString::number(status)}});
}

QUrl normalizeServiceAddress(const QString &typed) {
  // A bare host name means the secure scheme, not the plain one QUrl would pick; only a service on
  // this computer, which answers plain HTTP behind no proxy, means http.
  const QString trimmed = typed.trimmed();
  QUrl url = QUrl::fromUserInput(trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("https://") + trimmed);
  if (!trimmed.contains(QLatin1String("://")) && isThisComputer(url.host())) url.setScheme(QStringLiteral("http"));
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
      !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
    throw SyncError(UI_TEXT("Enter the sync service's address, for example https://sync.example.com."));
  if (scheme == QLatin1String("http")) {
    if (!isThisComputer(url.host()))
      throw SyncError(UI_TEXT("Use an https:// address: plain http:// is only allowed for this computer (localhost)."));
  }
  QUrl base = url;
  base.setScheme(scheme);
  QString path = base.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  if (!path.endsWith(QLatin1String("/api/sync"))) path += QLatin1String("/api/sync");
  base.setPath(path + QLatin1Char('/'));
  return base;
}

SyncClient::SyncClient(QUrl base, int timeoutMs) : m_base(std::move(base)), m_timeoutMs(timeoutMs) {
  // Redirects could carry the account key elsewhere; a service that moved is named anew by its user.
  m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QCoro::Task<Json> SyncClient::request(QString name, Json body) {
  QNetworkRequest request(m_base.resolved(QUrl(name)));
  request.setRawHeader("Content-Type", "application/json");
  // The service checks the key before it reads the body; the body still names it for older ones.
  if (auto account = body.find("account"); account != body.end() && account->is_string()) {
    const QByteArray key = QByteArray::fromStdString(account->get<std::string>());
    // Only a key of visible ASCII can stand in a header; any other stays in the body alone.
    if (!key.isEmpty() && std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 127; }))
      request.setRawHeader("Authorization", "Bearer " + key);
  }
  // A page of the service holds about 4 MiB of items; an answer far past that is not one.
  constexpr qint64 maxAnswerBytes = 16 << 20;
  const HttpAnswer reply = co_await sendWithDeadline(&m_network, request, QByteArrayLiteral("POST"),
                                                     QByteArray::fromStdString(jsonText(body)), m_timeoutMs, maxAnswerBytes);
  if (reply.tooLarge) throw SyncError(answerErrorMessage(Json::object(), reply.status));
  if (!reply.reached) throw SyncError(noConnection());
  const int status = reply.status;
  const Json answer = readAnswerBody(reply.body, reply.contentType);
  if (status < 400) {
    if (status >= 300) throw SyncError(answerErrorMessage(Json::object(), status));
    co_return answer;
  }
  throw SyncError(answerErrorMessage(answer, status));
}

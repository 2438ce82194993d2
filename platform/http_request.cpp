/*
 * Sends one GET or POST and awaits it under a single timer that covers the whole exchange, and
 * turns answer bodies into text by their declared charset. The timer and the size limit both work
 * by aborting the reply, which finishes it and so wakes the waiting coroutine.
 */
#include "http_request.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace {

// Frees the reply from the event loop, since the coroutine may resume inside one of the reply's
// own signals.
struct DeleteLater {
  void operator()(QObject *o) const { o->deleteLater(); }
};

QByteArray charsetOf(const QByteArray &contentType) {
  for (const QByteArray &part : contentType.split(';')) {
    const QByteArray p = part.trimmed();
    if (p.toLower().startsWith("charset=")) {
      // For `text/html; charset="utf-8"` the second part leaves "utf-8" in quotes here, and the
      // next line strips them.
      QByteArray name = p.mid(8).trimmed();
      if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) name = name.mid(1, name.size() - 2);
      return name;
    }
  }
  return QByteArrayLiteral("ISO-8859-1");
}

} // namespace

QCoro::Task<HttpAnswer> sendWithDeadline(QNetworkAccessManager *network, QNetworkRequest request, QByteArray verb,
                                         QByteArray body, int timeoutMs, qint64 maxBytes) {
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  std::unique_ptr<QNetworkReply, DeleteLater> reply(verb == "GET" ? network->get(request) : network->post(request, body));
  QNetworkReply *running = reply.get();
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, running, &QNetworkReply::abort);
  deadline.start(timeoutMs);
  bool tooLarge = false;
  if (maxBytes >= 0)
    QObject::connect(running, &QNetworkReply::downloadProgress, running, [running, maxBytes, &tooLarge](qint64 received, qint64) {
      // received is the running total: with a limit of 1000, exactly 1000 bytes pass and 1001
      // abort.
      if (received <= maxBytes) return;
      tooLarge = true;
      running->abort();
    });
  // The extra second lets the deadline timer act first: with timeoutMs 5000 it aborts at 5 s, and
  // this wait gives up only at 6 s.
  co_await qCoro(running).waitForFinished(std::chrono::milliseconds(timeoutMs + 1000));
  deadline.stop();
  HttpAnswer answer;
  answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Certificate errors are never ignored: they end here as a failed connection.
  if (!reply->isFinished() || answer.status == 0 || tooLarge) {
    reply->abort();
    answer.tooLarge = tooLarge;
    co_return answer;
  }
  answer.reached = true;
  answer.body = reply->readAll();
  answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
  co_return answer;
}

std::optional<QString> answerText(const QByteArray &body, const QByteArray &contentType) {
  QStringDecoder decoder(charsetOf(contentType).constData());
  if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Latin1);
  QString text = decoder.decode(body);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

#pragma once
// One request to the sync service: a name and a JSON body in, the answer object out.

#include "json.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

class SyncTransport {
public:
  virtual ~SyncTransport() = default;
  // The answer object (empty when the body is not a JSON object). Throws SyncError when the
  // service cannot be reached in time or answers with an error status.
  virtual QCoro::Task<Json> request(QString name, Json body) = 0;
};

class SyncClient : public SyncTransport {
public:
  // base: an address whose path ends in "/api/sync/", checked by normalizeServiceAddress.
  explicit SyncClient(QUrl base, int timeoutMs = 30000);
  QCoro::Task<Json> request(QString name, Json body) override;

private:
  QUrl m_base;
  int m_timeoutMs;
  QNetworkAccessManager m_network;
};

// The answer as the client reads it: the charset of its Content-Type (ISO-8859-1 when none is
// named), then JSON; anything that is not an object gives the empty object.
Json readAnswerBody(const QByteArray &body, const QByteArray &contentType);
// The message of an answer with status 400 or above.
QString answerErrorMessage(const Json &answer, int status);

// The service address as typed, made into the base address of the four requests: https (http only
// for this computer), a host, and the path ending in "/api/sync/". Throws SyncError with the reason.
QUrl normalizeServiceAddress(const QString &typed);

#pragma once
// One HTTP request under a deadline for the whole exchange, answer included: Qt's own transfer
// timeout restarts with every byte, so a slow sender could hold a request for ever.

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

struct HttpAnswer {
  bool reached = false; // false: no connection, a certificate error, or the deadline passed
  bool tooLarge = false; // not reached: the answer grew past the limit
  int status = 0;
  QByteArray body;
  QByteArray contentType;
};

// verb "GET" (body ignored) or "POST". An answer growing past maxBytes (when not negative) is cut
// off and counts as not reached, so a hostile server cannot fill the memory within the deadline.
QCoro::Task<HttpAnswer> sendWithDeadline(QNetworkAccessManager *network, QNetworkRequest request, QByteArray verb,
                                         QByteArray body, int timeoutMs, qint64 maxBytes = -1);

// The body as text in the charset its Content-Type names, ISO-8859-1 when it names none; nullopt
// when the charset is unknown or the bytes are not valid in it.
std::optional<QString> answerText(const QByteArray &body, const QByteArray &contentType);

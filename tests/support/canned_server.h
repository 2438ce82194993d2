/*
 * Listens on a free loopback port as soon as it is built and collects the bytes of its connections
 * in one shared buffer. Once that buffer holds a full head and body, a timer sends the canned
 * bytes and closes the connection.
 */
#pragma once
// A small HTTP server on this computer that answers every request with one raw response, after an
// optional delay (none: it never answers), and keeps what it received.

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

class CannedServer : public QObject {
public:
  explicit CannedServer(std::optional<QByteArray> response, int delayMs = 0)
      : m_response(std::move(response)), m_delayMs(delayMs) {
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      QTcpSocket *socket = m_server.nextPendingConnection();
      ++connections;
      connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        received += socket->readAll();
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = received.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        // The name with its colon is 15 characters, so the value starts at at + 15. Without the
        // header the body counts as empty.
        const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toInt();
        // The 4 is the blank line: a 25-byte body needs end + 29 bytes before the answer goes out.
        if (received.size() < end + 4 + length || !m_response) return;
        // With the socket as context, the timer dies with the socket instead of writing to a
        // deleted one.
        QTimer::singleShot(m_delayMs, socket, [socket, response = *m_response] {
          socket->write(response);
          socket->disconnectFromHost();
        });
      });
    });
  }
  QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
  QByteArray received;
  int connections = 0;

private:
  QTcpServer m_server;
  std::optional<QByteArray> m_response;
  int m_delayMs = 0;
};

inline QByteArray cannedResponse(int status, const QByteArray &contentType, const QByteArray &body) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
  if (!contentType.isEmpty()) out += "Content-Type: " + contentType + "\r\n";
  out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return out;
}

#include "update_check.h"

#include "http_request.h"
#include "task_runner.h"

#include <QRegularExpression>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <array>

namespace {

// A version file holds a few characters; anything much larger is not one.
constexpr qint64 maxVersionFileBytes = 4096;

std::array<qulonglong, 3> versionNumbers(const QString &version) {
  static const QRegularExpression separators(QStringLiteral("[.+]"));
  const QStringList pieces = version.split(separators);
  std::array<qulonglong, 3> numbers{0, 0, 0};
  for (int i = 0; i < 3 && i < pieces.size(); ++i) {
    // Only digits: "2-beta" or " 3" are not whole numbers and count as 0 (toULongLong alone
    // would take a leading sign); a number too large for it counts as 0 too.
    const QString &piece = pieces[i];
    const bool digits = !piece.isEmpty() && std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    numbers[std::size_t(i)] = digits ? piece.toULongLong() : 0;
  }
  return numbers;
}

} // namespace

QString currentVersion() { return QStringLiteral(TORQUELL_VERSION); }

bool isNewerVersion(const QString &offered, const QString &current) {
  const auto a = versionNumbers(offered);
  const auto b = versionNumbers(current);
  for (std::size_t i = 0; i < 3; ++i)
    if (a[i] != b[i]) return a[i] > b[i];
  return false;
}

QString downloadBase() {
  if (qEnvironmentVariableIsSet("TORQUELL_DOWNLOAD_BASE")) return qEnvironmentVariable("TORQUELL_DOWNLOAD_BASE");
  return QStringLiteral(TORQUELL_DOWNLOAD_BASE);
}

UpdateCheck &UpdateCheck::instance() {
  static UpdateCheck check;
  return check;
}

UpdateCheck::UpdateCheck() : m_base(downloadBase()) {
  // The service names its file by the address asked for; a redirect elsewhere is not followed.
  m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QUrl UpdateCheck::versionFileAddress(const QString &base, const QString &productId) {
  return QUrl(base + productId + QStringLiteral(".version"));
}

QUrl UpdateCheck::installerAddress(const QString &base, const QString &productId) {
  return QUrl(base + productId + QStringLiteral("-setup.exe"));
}

void UpdateCheck::reset(QString base, int timeoutMs) {
  m_base = std::move(base);
  m_timeoutMs = timeoutMs;
  m_started = false;
  m_done = false;
  ++m_run; // a fetch still running from before lands nowhere
  m_offered.reset();
  m_installer.clear();
}

QCoro::Task<std::optional<QString>> UpdateCheck::checkForUpdate(QString productId) {
  if (!m_started) {
    m_started = true;
    startDetached(fetch(productId));
  }
  while (!m_done) co_await qCoro(this, &UpdateCheck::finished);
  // A copy: QCoro's co_return moves from what it is given, and the result is kept for every caller.
  std::optional<QString> offered = m_offered;
  co_return offered;
}

static std::optional<QString> offeredVersion(const HttpAnswer &answer) {
  if (!answer.reached || answer.status != 200) return std::nullopt;
  const std::optional<QString> text = answerText(answer.body, answer.contentType);
  if (!text) return std::nullopt;
  const QString version = text->trimmed();
  if (!isNewerVersion(version, currentVersion())) return std::nullopt;
  return version;
}

QCoro::Task<void> UpdateCheck::fetch(QString productId) {
  const quint64 run = m_run;
  const QUrl address = versionFileAddress(m_base, productId);
  const QString scheme = address.scheme().toLower();
  HttpAnswer answer;
  if (!m_base.isEmpty() && address.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))) {
    QNetworkRequest request(address);
    answer = co_await sendWithDeadline(&m_network, request, QByteArrayLiteral("GET"), QByteArray(), m_timeoutMs,
                                       maxVersionFileBytes);
  }
  land(run, answer, productId);
}

void UpdateCheck::land(quint64 run, const HttpAnswer &answer, const QString &productId) {
  if (run != m_run) return; // reset meanwhile
  m_offered = offeredVersion(answer);
  if (m_offered) m_installer = installerAddress(m_base, productId);
  m_done = true;
  emit finished();
}

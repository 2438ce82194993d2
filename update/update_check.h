#pragma once
// Whether the maker's download service offers a newer version: fetched once per run, shared by
// every title bar. Every failure is silent and means "nothing newer".

#include <QObject>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

// This program's version, as the top CMakeLists sets it ("1.0.1").
QString currentVersion();

// The first three numbers of each (split at "." and "+", a piece that is not a whole number
// counting as 0) compared in order: 1.1 is newer than 1.0.1, 1.0.1+9 is not.
bool isNewerVersion(const QString &offered, const QString &current);

// The build's download base, unless the environment variable TORQUELL_DOWNLOAD_BASE is set (even
// to nothing, which turns the check off).
QString downloadBase();

class UpdateCheck : public QObject {
  Q_OBJECT
public:
  static UpdateCheck &instance();

  // "<base><productId>.version" and "<base><productId>-setup.exe".
  static QUrl versionFileAddress(const QString &base, const QString &productId);
  static QUrl installerAddress(const QString &base, const QString &productId);

  // The offered version text as the file gives it, trimmed, or none. The first call starts the
  // one fetch of this run; later calls share it, pending or finished.
  QCoro::Task<std::optional<QString>> checkForUpdate(QString productId);
  std::optional<QString> offered() const { return m_offered; }
  QUrl installer() const { return m_installer; }

  // For tests: forget the result and fetch from this base with this deadline next time.
  void reset(QString base, int timeoutMs = 6000);

signals:
  void finished();

private:
  UpdateCheck();
  QCoro::Task<void> fetch(QString productId);
  void land(quint64 run, const struct HttpAnswer &answer, const QString &productId);

  QNetworkAccessManager m_network;
  QString m_base;
  int m_timeoutMs = 6000;
  bool m_started = false;
  bool m_done = false;
  quint64 m_run = 0;
  std::optional<QString> m_offered;
  QUrl m_installer;
};

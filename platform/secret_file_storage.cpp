#include "secret_file_storage.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

constexpr qint64 maxBytes = 64 * 1024;

// None when the file is there but cannot be read as ours: it is then never written over.
std::optional<QJsonObject> load(const QString &path) {
  QFile file(path);
  if (!file.exists()) return QJsonObject();
  if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

} // namespace

SecretFileStorage::SecretFileStorage(QString path) : m_path(std::move(path)) {}

bool SecretFileStorage::save(const QJsonObject &entries) const {
  QSaveFile file(m_path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Before a single byte is in it: the temporary file is made with the usual permissions.
  if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return false;
  file.write(QJsonDocument(entries).toJson(QJsonDocument::Compact));
  return file.commit();
}

QCoro::Task<std::optional<QString>> SecretFileStorage::read(QString key) {
  const std::optional<QJsonObject> entries = load(m_path);
  std::optional<QString> value;
  if (entries && entries->value(key).isString()) value = entries->value(key).toString();
  co_return value;
}

QCoro::Task<bool> SecretFileStorage::write(QString key, QString value) {
  std::optional<QJsonObject> entries = load(m_path);
  if (!entries) co_return false;
  entries->insert(key, value);
  co_return save(*entries);
}

QCoro::Task<bool> SecretFileStorage::remove(QString key) {
  std::optional<QJsonObject> entries = load(m_path);
  if (!entries) co_return false;
  if (!entries->contains(key)) co_return true;
  entries->remove(key);
  co_return save(*entries);
}

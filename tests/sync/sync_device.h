#pragma once
// One device of the sync tests: a store over the test product in its own data folder, secrets in
// memory and a sync engine, with the few record operations the tests use.

#include "run_task.h"
#include "fake_secure_storage.h"
#include "sync_engine.h"

#include "../core/test_support.h"

#include <QtTest>

#include <algorithm>

struct SyncDevice {
  std::unique_ptr<RecordStore> store;
  std::shared_ptr<FakeSecureStorage> secrets = std::make_shared<FakeSecureStorage>();
  ServiceSyncEngine *engine = nullptr;
  QString folder;

  // Loaded, with the account key kept and the engine installed.
  SyncDevice(QString dataFolder, const QString &accountKey, ServiceSyncEngine::Options options) : folder(std::move(dataFolder)) {
    store = fixture::makeStore(fixture::testProduct(), folder);
    runTask(store->load());
    secrets->entries[ServiceSyncEngine::accountEntry] = accountKey;
    options.secrets = secrets;
    auto made = std::make_unique<ServiceSyncEngine>(*store, std::move(options));
    engine = made.get();
    store->setSyncEngine(std::move(made));
  }

  const Record *owner(const char *id) const { return store->data().findRecord("owners", id); }
  QString ownerName(const char *id) const {
    const Record *r = owner(id);
    return r ? QString::fromStdString(r->values.value("name", std::string())) : QString();
  }
  void put(const char *id, const char *name) {
    Record r = fixture::record("owners", id);
    r.values["name"] = name;
    QCOMPARE(fixture::waitForFailure(store->saveRecord(r)), std::nullopt);
  }
  // Every document, in key order, to compare devices.
  std::vector<std::pair<std::string, std::string>> documents() const {
    auto docs = syncDocuments(store->data());
    std::sort(docs.begin(), docs.end());
    return docs;
  }
};

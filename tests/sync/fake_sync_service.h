#pragma once
// A sync service in memory, as the real one behaves: one space per account and app, items kept
// by identifier with their latest accepted revision, a running sequence, pages of pulls. Tests
// can make it fail, refuse pushes or answer nonsense.

#include "json.h"
#include "sync_client.h"
#include "sync_error.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

struct FakeSyncService {
  struct Item {
    std::string k;
    qint64 rev = 0;
    bool del = false;
    std::string blob;
    qint64 seq = 0;
  };
  struct Space {
    std::string salt, verifier;
    qint64 seq = 0;
    std::map<std::string, Item> items; // by identifier
  };
  std::map<std::string, Space> spaces; // by account and app
  std::vector<std::pair<QString, Json>> requests;
  int pageSize = 500;

  // Set by tests: throw instead of answering, or answer with this object instead.
  std::function<void(const QString &name)> fail;
  std::function<std::optional<Json>(const QString &name, const Json &body)> answerInstead;
  // Items with these identifiers are refused whatever their revision.
  std::set<std::string> refuse;
  // Called before a pull or a push is answered (another device, or the user, acting meanwhile).
  std::function<QCoro::Task<void>()> beforePullAnswer;
  std::function<QCoro::Task<void>()> beforePushAnswer;

  int count(const QString &name) const {
    int n = 0;
    for (const auto &r : requests) n += r.first == name;
    return n;
  }

  Json answer(const QString &name, const Json &body) {
    requests.emplace_back(name, body);
    if (fail) fail(name);
    if (answerInstead)
      if (auto a = answerInstead(name, body)) return *a;
    const std::string id = body.at("account").get<std::string>() + "|" + body.at("app").get<std::string>();
    auto space = spaces.find(id);
    Json out = Json::object();
    if (name == QLatin1String("state")) {
      out["ready"] = space != spaces.end();
      if (space != spaces.end()) {
        out["salt"] = space->second.salt;
        out["verifier"] = space->second.verifier;
      }
    } else if (name == QLatin1String("init")) {
      if (space != spaces.end() && !body.at("reset").get<bool>()) throw SyncError(QStringLiteral("Sync was just turned on from another device. Try again."));
      Space &s = spaces[id];
      s.salt = body.at("salt").get<std::string>();
      s.verifier = body.at("verifier").get<std::string>();
      s.items.clear();
    } else if (space == spaces.end()) {
      throw SyncError(QStringLiteral("Sync is not set up for this business yet. Turn sync on again."));
    } else if (name == QLatin1String("pull")) {
      std::vector<const Item *> newer;
      for (const auto &[k, item] : space->second.items)
        if (item.seq > body.at("since").get<qint64>()) newer.push_back(&item);
      std::sort(newer.begin(), newer.end(), [](auto *a, auto *b) { return a->seq < b->seq; });
      const bool more = int(newer.size()) > pageSize;
      if (more) newer.resize(std::size_t(pageSize));
      Json items = Json::array();
      for (const Item *i : newer) items.push_back(Json{{"k", i->k}, {"rev", i->rev}, {"del", i->del}, {"blob", i->blob}, {"seq", i->seq}});
      out["verifier"] = space->second.verifier;
      out["items"] = std::move(items);
      out["seq"] = more ? newer.back()->seq : space->second.seq;
      out["more"] = more;
    } else if (name == QLatin1String("push")) {
      Json accepted = Json::array();
      for (const Json &i : body.at("items")) {
        const std::string k = i.at("k").get<std::string>();
        auto stored = space->second.items.find(k);
        if (refuse.count(k) || (stored != space->second.items.end() && stored->second.rev >= i.at("rev").get<qint64>())) continue;
        space->second.items[k] = Item{k, i.at("rev").get<qint64>(), i.at("del").get<bool>(), i.at("blob").get<std::string>(), ++space->second.seq};
        accepted.push_back(k);
      }
      out["accepted"] = std::move(accepted);
      out["seq"] = space->second.seq;
    }
    return out;
  }
};

class FakeTransport : public SyncTransport {
public:
  explicit FakeTransport(FakeSyncService *service) : m_service(service) {}
  QCoro::Task<Json> request(QString name, Json body) override {
    if (name == QLatin1String("pull") && m_service->beforePullAnswer) co_await m_service->beforePullAnswer();
    if (name == QLatin1String("push") && m_service->beforePushAnswer) co_await m_service->beforePushAnswer();
    Json answer = m_service->answer(name, body);
    co_return answer;
  }

private:
  FakeSyncService *m_service;
};

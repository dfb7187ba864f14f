#pragma once
// The browser companion with its real bridge, reached by line clients over
// loopback: alone over a manual main queue (`CompanionAlone`), or inside an
// application model with a phone played by a kit peer (`BrowserOverLoopback`,
// trust seeded as a restart finds a paired phone).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Pontil/browser/BrowserCompanion.h"
#include "PontilKit/base/JSONValue.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "PontilKit/messages/BrowserEvents.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/PeerTestSupport.h"
#include "tests/support/BrowserLineClient.h"

namespace pontil::test {

// Reads a client's lines while the main queue runs, since the companion
// answers from the main thread.
class BrowserClients {
  public:
    explicit BrowserClients(std::shared_ptr<ManualMainQueue> queue) : queue_(std::move(queue)) {}

    // An admitted client; its greeting is left to read.
    std::unique_ptr<BrowserLineClient> connect(const BrowserBridge& bridge) {
        auto client = std::make_unique<BrowserLineClient>(bridge.port().value_or(0));
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(client->writeLine(BrowserEndpoint{0, bridge.token}.helloLine()));
        return client;
    }

    std::optional<std::string> next(BrowserLineClient& client,
                                    std::chrono::seconds limit = std::chrono::seconds(30)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            queue_->runPending();
            if (auto line = client.readLine(std::chrono::milliseconds(5))) return line;
        }
        return std::nullopt;
    }

    // True when nothing arrives for `span` while the main queue runs.
    bool quiet(BrowserLineClient& client, std::chrono::milliseconds span) {
        auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            queue_->runPending();
            if (!client.quietFor(std::chrono::milliseconds(5))) return false;
        }
        return true;
    }

  private:
    std::shared_ptr<ManualMainQueue> queue_;
};

// The value of `key` in an event line, encoded; "" when absent.
inline std::string field(const std::string& line, const std::string& key) {
    auto value = JSONValue::decode(line);
    auto* object = value ? value->asObject() : nullptr;
    if (!object) return {};
    auto found = object->find(key);
    if (found == object->end()) return {};
    if (auto* text = found->second.asString()) return *text;
    return found->second.encoded().value_or("");
}

class BrowserOverLoopback {
  public:
    struct Setup {
        bool paired = true;
        bool connected = true;
        // When set, the companion keeps at most this much of a download.
        int64_t maxDownload = 0;
    };

    BrowserOverLoopback() : BrowserOverLoopback(Setup()) {}
    explicit BrowserOverLoopback(Setup setup)
        : peer("0123456789abcdef0123456789abcdef", DeviceType::phone),
          paired_(setup.paired),
          clients(app.queue) {
        app.env.findTvs = [this](PlayOnTvModel::FinderDone done) { done(tvs); };
        if (setup.maxDownload > 0)
            app.env.customize = [this, limit = setup.maxDownload](AppComponents& c) {
                BrowserCompanion::Options options;
                options.main = app.queue;
                options.temporary = app.env.paths->caches() / "Temporary";
                options.bridge.endpointFile = app.folder.path() / "endpoint.json";
                options.maxDownload = limit;
                c.browsers = std::make_shared<BrowserCompanion>(c.connected, c.share, options);
            };
        if (paired_)
            DefaultsTrustStore(app.defaults).trust(peer.id, peer.certificate->certificateDER());
        app.makeStarted();
        auto der = test::readFile(app.env.paths->applicationSupport() / "device.crt");
        if (paired_)
            peer.trust->trust(app.model->identity().deviceId,
                              std::vector<uint8_t>(der.begin(), der.end()));
        if (setup.connected) connectPeer();
    }

    void connectPeer() {
        peer.connectTo(app.model->link()->ownIdentity());
        EXPECT_TRUE(app.runUntil([&] { return app.model->devices->size() == 1; }));
        // The program may count the link before the peer's own side has it.
        EXPECT_TRUE(test::waitFor([&] { return !peer.devices().empty(); }));
    }

    AppModel& model() { return *app.model; }
    BrowserCompanion& companion() { return *app.model->components().browsers; }
    std::unique_ptr<BrowserLineClient> connect() { return clients.connect(*companion().bridge); }
    // A client past its greeting.
    std::unique_ptr<BrowserLineClient> greeted() {
        auto client = connect();
        EXPECT_EQ(field(clients.next(*client).value_or(""), "type"), "state");
        return client;
    }
    std::optional<std::string> next(BrowserLineClient& client) { return clients.next(client); }
    // The next result line, past the state and call events meanwhile.
    std::optional<std::string> result(BrowserLineClient& client) {
        while (auto line = clients.next(client))
            if (field(*line, "type") == "result") return line;
        return std::nullopt;
    }

    // The packets of a type the peer has taken in, once there are `count`.
    std::vector<NetworkPacket> arrived(std::string_view type, size_t count) {
        std::vector<NetworkPacket> found;
        test::waitFor([&] {
            found.clear();
            for (const auto& packet : peer.events->received())
                if (packet.type == type) found.push_back(packet);
            return found.size() >= count;
        });
        return found;
    }
    size_t arrivedNow(std::string_view type) const {
        size_t n = 0;
        for (const auto& packet : peer.events->received()) n += packet.type == type;
        return n;
    }

    test::Peer peer;
    test::AppHarness app;
    std::vector<TvRenderer> tvs;

  private:
    bool paired_;

  public:
    BrowserClients clients;
};

}  // namespace pontil::test

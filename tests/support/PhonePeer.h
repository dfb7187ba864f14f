#pragma once
// A phone on the bench for tests of the whole application: the independent
// peer tests/scripts/phone_peer.py, run inside a network namespace the test
// made, beside one or more running `PontilProcess`es. The test sends it
// commands and waits on what it reports, one JSON object per line each way
// (the script's header lists both). Used from the test's thread only.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PontilKit/base/JSONValue.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/TestFiles.h"

namespace pontil::test {

class PhonePeer {
  public:
    using Event = JSONObject;

    struct Options {
        std::string netns;             // the network namespace it runs in
        std::filesystem::path folder;  // its certificate, key and received files
        std::string id;                // a valid device id
        std::string name = "Bench Phone";
        std::string type = "phone";  // or "tablet", "tv", "desktop"
        std::vector<std::string> incoming, outgoing;
        // The features it reports; nothing reported when absent.
        std::optional<std::vector<std::string>> features;
        // Certificates (DER files) trusted as pairing would have left them.
        std::vector<std::filesystem::path> trusted;
        // Certificates the TLS layer lets through when the phone dials.
        std::vector<std::filesystem::path> known;
    };

    // `beside`: programs whose output is read while the test waits here, so
    // their pipes never fill.
    explicit PhonePeer(Options options, std::vector<PontilProcess*> beside = {})
        : options_(std::move(options)), beside_(std::move(beside)) {}

    static std::string script() { return std::string(PONTIL_TEST_SCRIPTS) + "/phone_peer.py"; }

    // Makes the phone's certificate now, so trust can be seeded before it
    // starts; false when the script failed.
    bool makeCertificate() const {
        if (std::filesystem::exists(certificateFile())) return true;
        ChildProcess maker(
            {"/usr/bin/python3", script(), "certificate", options_.folder.string(), options_.id});
        auto status = maker.waitForExit();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }
    std::filesystem::path certificateFile() const { return options_.folder / "peer.der"; }

    // Starts the phone and waits until it listens; false when it did not.
    bool start() {
        auto join = [](const std::vector<std::string>& list) {
            std::string text;
            for (const auto& item : list) text += (text.empty() ? "" : ",") + item;
            return text;
        };
        std::vector<std::string> argv = {"ip",
                                         "netns",
                                         "exec",
                                         options_.netns,
                                         "/usr/bin/python3",
                                         "-u",
                                         script(),
                                         "run",
                                         "--id",
                                         options_.id,
                                         "--folder",
                                         options_.folder.string(),
                                         "--name",
                                         options_.name,
                                         "--type",
                                         options_.type,
                                         "--incoming=" + join(options_.incoming),
                                         "--outgoing=" + join(options_.outgoing)};
        if (options_.features) argv.push_back("--features=" + join(*options_.features));
        for (const auto& file : options_.trusted) argv.insert(argv.end(), {"--trust", file});
        for (const auto& file : options_.known) argv.insert(argv.end(), {"--know", file});
        child_ = std::make_unique<ChildProcess>(argv, ChildProcess::Input::pipe);
        return waitFor("ready").has_value();
    }

    // Sends one command: {"do": what} with `arguments`.
    bool command(const std::string& what, JSONObject arguments = {}) {
        arguments["do"] = what;
        auto text = JSONValue(std::move(arguments)).encoded();
        return child_ && text && child_->write(*text + "\n");
    }

    // Sends any packet on the link.
    bool send(const std::string& type, JSONObject body = {}) {
        return command("send", {{"type", type}, {"body", std::move(body)}});
    }

    // Waits for an event named `name` (after the first `from` events) that
    // satisfies `match`; the first such event, or nothing at the deadline.
    std::optional<Event> waitFor(const std::string& name,
                                 const std::function<bool(const Event&)>& match = nullptr,
                                 size_t from = 0,
                                 std::chrono::milliseconds deadline = std::chrono::seconds(90)) {
        std::optional<Event> found;
        waitUntil(
            [&] {
                for (size_t i = from; i < events_.size(); ++i)
                    if (text(events_[i], "event") == name && (!match || match(events_[i]))) {
                        found = events_[i];
                        return true;
                    }
                return false;
            },
            deadline);
        return found;
    }

    // A packet of `type` received (after the first `from` events).
    std::optional<JSONObject> waitForPacket(
        const std::string& type, size_t from = 0,
        std::chrono::milliseconds deadline = std::chrono::seconds(90)) {
        auto event = waitFor(
            "packet", [&](const Event& e) { return text(object(e, "packet"), "type") == type; },
            from, deadline);
        if (!event) return std::nullopt;
        return object(*event, "packet");
    }

    // Reads the phone and the programs beside it until `condition` holds.
    bool waitUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds deadline = std::chrono::seconds(90)) {
        auto end = std::chrono::steady_clock::now() + deadline;
        PacedCheck check;
        for (;;) {
            const auto next =
                std::chrono::steady_clock::now() + check.pause(std::chrono::milliseconds(30));
            do {
                for (auto* program : beside_) program->drain(std::chrono::milliseconds(10));
                drain(std::chrono::milliseconds(20));
            } while (std::chrono::steady_clock::now() < next);
            if (check(condition)) return true;
            if (std::chrono::steady_clock::now() > end) return false;
        }
    }

    void drain(std::chrono::milliseconds timeout) {
        if (!child_) return;
        auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            auto line = child_->readLine(std::max(left, std::chrono::milliseconds(0)));
            if (!line) return;
            // Anything else (a Python traceback) stays in the transcript.
            if (auto value = JSONValue::decode(*line); value && value->asObject())
                events_.push_back(*value->asObject());
        }
    }

    const std::vector<Event>& events() const { return events_; }
    std::string transcript() const { return child_ ? child_->transcript() : std::string(); }
    const Options& options() const { return options_; }

    // Small readers of events and packets: empty when missing.
    static std::string text(const JSONObject& object, const std::string& key) {
        auto it = object.find(key);
        auto value = it == object.end() ? nullptr : it->second.asString();
        return value ? *value : std::string();
    }
    static JSONObject object(const JSONObject& object, const std::string& key) {
        auto it = object.find(key);
        auto value = it == object.end() ? nullptr : it->second.asObject();
        return value ? *value : JSONObject();
    }
    static std::optional<int64_t> number(const JSONObject& object, const std::string& key) {
        auto it = object.find(key);
        return it == object.end() ? std::nullopt : it->second.intValue();
    }

  private:
    Options options_;
    std::vector<PontilProcess*> beside_;
    std::unique_ptr<ChildProcess> child_;
    std::vector<Event> events_;
};

// Trust between a program and a phone as pairing would leave it: the
// program made its identity once (and is stopped), holds the phone's
// certificate, and the phone starts trusting the program's. Use with
// ASSERT_NO_FATAL_FAILURE before the phone starts.
inline void seedTrust(PontilProcess& program, PhonePeer::Options& phone) {
    PhonePeer maker(phone);
    ASSERT_TRUE(maker.makeCertificate());
    ASSERT_NO_FATAL_FAILURE(makeIdentity(program));
    trustIn(program, phone.id, readFile(maker.certificateFile()));
    phone.trusted.push_back(program.certificateFile());
}

}  // namespace pontil::test

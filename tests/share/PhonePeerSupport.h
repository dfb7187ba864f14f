#pragma once
// A computer and phones as running instances over loopback, for the files
// plugin and the phone drives: real links, real payload connections, and a
// phone side the test answers for, by hand or from a folder standing in for
// the phone's storage. No phone runs here, so this plays one.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "Pontil/share/FilesPlugin.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/messages/PhoneFiles.h"
#include "tests/kit/InstanceTestSupport.h"
#include "tests/kit/PayloadTestSupport.h"

namespace pontil::test {

// Waits, with a generous deadline, for a condition other threads make true.
template <class Condition>
bool eventuallyTrue(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// An instance that also hands every received packet to `onReceived` (set
// before start(); link threads).
class RoutedInstance : public Instance {
  public:
    using Instance::Instance;
    std::function<void(const std::shared_ptr<Device>&, const NetworkPacket&)> onReceived;

    void deviceReceived(const std::shared_ptr<Device>& device,
                        const NetworkPacket& packet) override {
        Instance::deviceReceived(device, packet);
        if (onReceived) onReceived(device, packet);
    }
};

// One request as the phone saw it, and the phone's device for the computer.
struct Asked {
    std::shared_ptr<Device> computer;
    NetworkPacket packet;
    PhoneFiles::Request request() const { return *PhoneFiles::request(packet); }
};

inline void answer(const Asked& asked, PhoneFiles::Answer a) {
    a.id = asked.request().id;
    asked.computer->send(PhoneFiles::answer(a));
}

// Answers with `size` bytes of `file` as the answer's data.
inline void answerWithData(const Asked& asked, PhoneFiles::Answer a,
                           const std::filesystem::path& file, int64_t size) {
    a.id = asked.request().id;
    int fd = kit_test::openRead(file);
    if (!asked.computer->sendWithPayload(PhoneFiles::answer(a), size, fd, nullptr, [](auto) {}))
        ::close(fd);
}

// Answers every request from a folder standing in for the phone's storage:
// list, download (with data unless the file is empty) and upload; anything
// else, or a path that is not there, gets "missing".
inline void serveFrom(const std::filesystem::path& root, const Asked& asked) {
    namespace fs = std::filesystem;
    auto request = asked.request();
    fs::path local = root / request.path.substr(1);
    PhoneFiles::Answer a;
    auto entry = [&](const fs::path& p) {
        std::string phonePath = "/" + fs::relative(p, root).generic_string();
        bool folder = fs::is_directory(p);
        return PhoneFile{phonePath, folder, folder ? 0 : int64_t(fs::file_size(p)), 1000};
    };
    if (request.action == PhoneFiles::Action::list && fs::is_directory(local)) {
        for (const auto& child : fs::directory_iterator(local)) a.files.push_back(entry(child));
        std::sort(a.files.begin(), a.files.end(),
                  [](const auto& x, const auto& y) { return x.path < y.path; });
        return answer(asked, a);
    }
    if (request.action == PhoneFiles::Action::download && fs::is_regular_file(local)) {
        a.file = entry(local);
        if (a.file->size == 0) return answer(asked, a);
        return answerWithData(asked, a, local, a.file->size);
    }
    if (request.action == PhoneFiles::Action::upload && asked.packet.payloadSize) {
        int fd = kit_test::openWrite(local);
        asked.computer->receivePayload(
            asked.packet, fd, nullptr, [fd, asked, local, root](Result<void> done) {
                ::close(fd);
                PhoneFiles::Answer stored;
                if (!done) stored.failure = PhoneFiles::Failure::failed;
                if (done)
                    stored.file = PhoneFile{"/" + local.filename().string(), false,
                                            int64_t(std::filesystem::file_size(local)), 1000};
                answer(asked, stored);
            });
        return;
    }
    a.failure = PhoneFiles::Failure::missing;
    answer(asked, a);
}

// The computer (A, with the plugin behind its link and a registry of its
// devices) and the phone (B), paired, payloads on private ports.
class PhonePeerTest : public InstancePair {
  protected:
    std::shared_ptr<RoutedInstance> launchRouted(const char* id,
                                                 std::shared_ptr<const DeviceCertificate> c,
                                                 const char* file) {
        auto instance = std::make_shared<RoutedInstance>(id, std::move(c), folder / file);
        instance->payloadPorts = kit_test::someRange();
        instance->payloadTimeouts = kit_test::quick();
        return instance;
    }

    void startPair() { startPair(FilesPlugin::Options()); }
    void startPair(FilesPlugin::Options options) {
        plugin = std::make_shared<FilesPlugin>(timers, options);
        computer = launchRouted(kDeviceAId, certificateA(), "a.json");
        computer->onReceived = [weak = std::weak_ptr<FilesPlugin>(plugin)](auto device,
                                                                           const auto& packet) {
            auto files = weak.lock();
            if (files && files->incoming().contains(packet.type)) files->onPacket(packet, device);
        };
        computer->start();
        phone = launchRouted(kDeviceBId, certificateB(), "b.json");
        phone->onReceived = phoneSide();
        phone->start();
        auto [onComputer, onPhone] = pair(*computer, *phone);
        toPhone = onComputer;
        ASSERT_TRUE(toPhone);
        registry->insert(toPhone);
    }

    // What the phone does with a request: the test's folder when `storage`
    // is set, else the request waits in `asked` for the test.
    std::function<void(const std::shared_ptr<Device>&, const NetworkPacket&)> phoneSide() {
        return [this](const std::shared_ptr<Device>& device, const NetworkPacket& packet) {
            if (packet.type != PacketType::filesRequest) return;
            Asked one{device, packet};
            if (storage)
                serveFrom(*storage, one);
            else
                asked.put(one);
        };
    }

    // Sends one request and collects its outcomes.
    std::shared_ptr<Mailbox<FilesPlugin::Outcome>> ask(
        PhoneFiles::Action action, const std::string& path,
        const std::optional<std::filesystem::path>& upload = std::nullopt,
        const std::optional<std::filesystem::path>& saveTo = std::nullopt,
        std::shared_ptr<Device> to = nullptr) {
        auto outcomes = std::make_shared<Mailbox<FilesPlugin::Outcome>>();
        plugin->send(action, path, std::nullopt, upload, saveTo, to ? to : toPhone,
                     [outcomes](FilesPlugin::Outcome o) { outcomes->put(std::move(o)); });
        return outcomes;
    }

    // Before the instances, so the phone's link threads never outlive them.
    Mailbox<Asked> asked;
    std::optional<std::filesystem::path> storage;
    std::shared_ptr<ManualMainQueue> timers = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FilesPlugin> plugin;
    std::shared_ptr<DeviceRegistry> registry = std::make_shared<DeviceRegistry>();
    std::shared_ptr<RoutedInstance> computer, phone;
    std::shared_ptr<Device> toPhone;
};

inline std::optional<PhoneFiles::Answer> answerOf(const FilesPlugin::Outcome& outcome) {
    if (auto a = std::get_if<PhoneFiles::Answer>(&outcome)) return *a;
    return std::nullopt;
}
inline std::optional<FilesPlugin::Failure> failureOf(const FilesPlugin::Outcome& outcome) {
    if (auto f = std::get_if<FilesPlugin::Failure>(&outcome)) return *f;
    return std::nullopt;
}

}  // namespace pontil::test

// Clipboard sync between this computer (a kit instance with the clipboard
// plugin over a fake clipboard and a virtual clock) and phones played by
// kit instances that take the clipboard packets and fetch their payloads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "Pontil/platform/fake/FakeMimeTypes.h"
#include "Pontil/platform/fake/FakePasteboard.h"
#include "Pontil/services/ClipboardPlugin.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/kit/PayloadTestSupport.h"
#include "tests/services/ServicesTestSupport.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<uint8_t> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void write(const fs::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary) << text;
}
// A tiny picture that starts as PNG does.
std::vector<uint8_t> pngBytes(char tag = 'a') {
    return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, uint8_t(tag)};
}
// The regular files anywhere under `folder`.
std::vector<fs::path> filesUnder(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) out.push_back(it->path());
    return out;
}

// A phone's side of the clipboard: every clipboard packet, and each
// announced file fetched whole into a folder of its own.
class PhoneClipboard : public Plugin {
  public:
    struct File {
        std::string name;
        std::string mimeType;
        int64_t size = 0;
        fs::path stored;
    };
    explicit PhoneClipboard(fs::path folder) : folder_(std::move(folder)) {
        fs::create_directories(folder_);
    }
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{std::string(PacketType::clipboard),
                                         std::string(PacketType::clipboardConnect),
                                         std::string(PacketType::clipboardFile)};
        return types;
    }
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override {
        auto file = Clipboard::file(packet);
        if (!file) {
            packets.put(packet);
            return;
        }
        announced.put(file->name);
        auto stored = folder_ / std::to_string(next_++);
        int fd = ::open(stored.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        from->receivePayload(
            packet, fd, nullptr,
            [this, fd, stored, file = *file, size = *packet.payloadSize](Result<void> result) {
                ::close(fd);
                if (result) files.put({file.name, file.mimeType, size, stored});
            });
    }
    // The fetched file of that name.
    File named(const std::string& name) const {
        for (const auto& file : files.items())
            if (file.name == name) return file;
        return {};
    }
    test::Mailbox<NetworkPacket> packets;
    // File names in the order their packets came.
    test::Mailbox<std::string> announced;
    test::Mailbox<File> files;

  private:
    fs::path folder_;
    std::atomic<int> next_{0};
};

class ClipboardPluginTest : public test::ServiceNodes {
  protected:
    void SetUp() override {
        computer = node(test::kDeviceAId, test::certificateA(), DeviceType::laptop);
        computer->instance->payloadPorts = kit_test::someRange();
        computer->instance->payloadTimeouts = kit_test::patient();
        start(*computer);
        ClipboardPlugin::Surroundings around;
        around.main = main;
        around.pasteboard = pasteboard;
        around.types =
            std::make_shared<FakeMimeTypes>(std::map<std::string, std::vector<std::string>>{
                {"txt", {"text/plain", "application/octet-stream"}},
                {"png", {"image/png", "application/octet-stream"}},
                {"pdf", {"application/pdf", "application/octet-stream"}}});
        around.received = folder.path() / "Caches" / "Clipboard";
        around.temporary = folder.path() / "Caches" / "Temporary";
        around.now = [this] { return now; };
        plugin = std::make_shared<ClipboardPlugin>(computer->registry);
        plugin->place(around);
        plugin->onSync = [this] { ++syncs; };
        computer->route({plugin});
        plugin->startWatching();
    }

    struct Phone {
        std::shared_ptr<test::Node> node;
        std::shared_ptr<PhoneClipboard> clipboard;
        // Each side's device for the other.
        std::shared_ptr<Device> toPhone, toComputer;
    };
    Phone phone(const char* id, std::shared_ptr<const DeviceCertificate> certificate) {
        Phone p;
        p.node = node(id, std::move(certificate), DeviceType::phone);
        p.node->instance->payloadPorts = kit_test::someRange();
        p.node->instance->payloadTimeouts = kit_test::patient();
        p.clipboard = std::make_shared<PhoneClipboard>(folder.path() / id);
        p.node->route({p.clipboard});
        start(*p.node);
        std::tie(p.toPhone, p.toComputer) = link(*computer, *p.node);
        return p;
    }

    // Runs the main queue's jobs, as they come from other threads, until
    // `done` holds; false at the deadline.
    template <class Condition>
    bool pumpUntil(Condition done, std::chrono::seconds limit = 30s) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            main->waitForDue(10ms);
            main->runPending();
        }
        return true;
    }
    // One tick of the watch.
    void tick() { main->advance(ClipboardPlugin::kWatchInterval); }

    // Sends a file from the phone as its clipboard, announcing `size`.
    std::shared_ptr<test::Mailbox<bool>> copyOnPhone(const Phone& p, const fs::path& file,
                                                     const std::string& name,
                                                     const std::string& mimeType,
                                                     std::optional<int64_t> size = {}) {
        auto done = std::make_shared<test::Mailbox<bool>>();
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        int64_t announced = size ? *size : int64_t(fs::file_size(file));
        bool offered =
            p.toComputer->sendWithPayload(Clipboard::filePacket(name, mimeType), announced, fd,
                                          nullptr, [done](Result<void> r) { done->put(bool(r)); });
        EXPECT_TRUE(offered);
        if (!offered) ::close(fd);
        return done;
    }

    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<test::Node> computer;
    std::shared_ptr<ClipboardPlugin> plugin;
    ClipboardPlugin::Clock::time_point now = ClipboardPlugin::Clock::now();
    int syncs = 0;
};

TEST_F(ClipboardPluginTest, CopiedFilesGoToEachPairedPhoneInOrderWithoutFolders) {
    auto p = phone(test::kDeviceBId, test::certificateB());
    auto q = phone(test::kDeviceCId, test::certificateC());
    write(folder.path() / "notes.txt", "first");
    fs::create_directory(folder.path() / "Album");
    write(folder.path() / "photo.png", "second");
    write(folder.path() / "report.pdf", "third");
    pasteboard->copyFiles({folder.path() / "notes.txt", folder.path() / "Album",
                           folder.path() / "photo.png", folder.path() / "report.pdf"});
    tick();
    EXPECT_EQ(syncs, 1);
    for (const auto* to : {&p, &q}) {
        ASSERT_TRUE(to->clipboard->files.waitForCount(3));
        EXPECT_EQ(to->clipboard->announced.items(),
                  (std::vector<std::string>{"notes.txt", "photo.png", "report.pdf"}));
        EXPECT_EQ(to->clipboard->named("notes.txt").mimeType, "text/plain");
        EXPECT_EQ(to->clipboard->named("photo.png").mimeType, "image/png");
        EXPECT_EQ(to->clipboard->named("report.pdf").mimeType, "application/pdf");
        for (const char* name : {"notes.txt", "photo.png", "report.pdf"})
            EXPECT_EQ(bytesOf(to->clipboard->named(name).stored), bytesOf(folder.path() / name));
    }
    // The copy is dealt with: the next tick sends nothing more.
    tick();
    EXPECT_EQ(syncs, 1);
}

TEST_F(ClipboardPluginTest, AFileOfTheCapIsSentAndOneByteMoreIsNot) {
    auto p = phone(test::kDeviceBId, test::certificateB());
    for (auto [name, size] : {std::pair{"over.bin", Clipboard::fileLimit + 1},
                              std::pair{"at.bin", Clipboard::fileLimit}}) {
        std::ofstream(folder.path() / name).close();
        fs::resize_file(folder.path() / name, uintmax_t(size));
    }
    pasteboard->copyFiles({folder.path() / "over.bin", folder.path() / "at.bin"});
    tick();
    ASSERT_TRUE(p.clipboard->files.waitForCount(1));
    auto files = p.clipboard->files.items();
    EXPECT_EQ(files[0].name, "at.bin");
    EXPECT_EQ(files[0].size, Clipboard::fileLimit);
    EXPECT_EQ(int64_t(fs::file_size(files[0].stored)), Clipboard::fileLimit);
    EXPECT_EQ(files[0].mimeType, "application/octet-stream");
    EXPECT_FALSE(p.clipboard->files.waitForCount(2, 500ms));
}

TEST_F(ClipboardPluginTest, NothingSendableIsNeitherSentNorCounted) {
    auto p = phone(test::kDeviceBId, test::certificateB());
    fs::create_directory(folder.path() / "Album");
    struct Case {
        const char* what;
        std::function<void()> copy;
    } cases[] = {
        {"a folder alone", [&] { pasteboard->copyFiles({folder.path() / "Album"}); }},
        {"rich text alone", [&] { pasteboard->copyOther(); }},
        {"empty text", [&] { pasteboard->copyText(""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.copy();
        EXPECT_FALSE(plugin->current());
        EXPECT_FALSE(plugin->send(ClipboardPlugin::Contents{}, {p.toPhone}));
        tick();
        EXPECT_EQ(syncs, 0);
    }
    // A marker text shows that nothing sent earlier is still on its way.
    pasteboard->copyText("marker");
    tick();
    ASSERT_TRUE(p.clipboard->packets.waitForCount(1));
    EXPECT_EQ(Clipboard::content(p.clipboard->packets.items()[0]), "marker");
    EXPECT_EQ(p.clipboard->files.items().size(), 0u);
}

TEST_F(ClipboardPluginTest, APictureGoesAsPngNamedByTheMomentInItsOwnPrivateFolder) {
    auto p = phone(test::kDeviceBId, test::certificateB());
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 3;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    now = ClipboardPlugin::Clock::from_time_t(std::mktime(&local));
    // Two pictures in one second: the first is not replaced while it goes.
    pasteboard->copyPng(pngBytes('a'));
    tick();
    pasteboard->copyPng(pngBytes('b'));
    tick();
    EXPECT_EQ(syncs, 2);
    ASSERT_TRUE(p.clipboard->files.waitForCount(2));
    std::set<std::vector<uint8_t>> pictures;
    for (const auto& file : p.clipboard->files.items()) {
        EXPECT_EQ(file.name, "Copied image 2025-03-03 at 14.05.09.png");
        EXPECT_EQ(file.mimeType, "image/png");
        pictures.insert(bytesOf(file.stored));
    }
    EXPECT_EQ(pictures, (std::set<std::vector<uint8_t>>{pngBytes('a'), pngBytes('b')}));
    auto written = filesUnder(folder.path() / "Caches" / "Temporary");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[0].parent_path(), written[1].parent_path());
    for (const auto& file : written) {
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);
    }
}

TEST_F(ClipboardPluginTest, ReceivedTextIsWrittenOnceAndNeverEchoed) {
    auto p = phone(test::kDeviceBId, test::certificateB());
    auto q = phone(test::kDeviceCId, test::certificateC());
    pasteboard->copyText("same");
    tick();
    ASSERT_TRUE(p.clipboard->packets.waitForCount(1));
    ASSERT_TRUE(q.clipboard->packets.waitForCount(1));
    ASSERT_EQ(syncs, 1);
    struct Case {
        NetworkPacket packet;
        std::vector<std::string> strings;
        int syncs;
    } cases[] = {
        // Equal text: no write, no sync.
        {Clipboard::packet("same"), {"same"}, 1},
        {Clipboard::packet("other"), {"same", "other"}, 2},
        {Clipboard::connectPacket("later", SysMillis(1ms)), {"same", "other", "later"}, 3},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(p.toComputer->send(c.packet));
        EXPECT_TRUE(
            pumpUntil([&] { return syncs == c.syncs && pasteboard->strings() == c.strings; }));
        tick();
    }
    // Nothing went back to the sender or on to the other phone: the next
    // thing either gets is the next copy here.
    pasteboard->copyText("marker");
    tick();
    for (const auto* to : {&p, &q}) {
        ASSERT_TRUE(to->clipboard->packets.waitForCount(2));
        auto packets = to->clipboard->packets.items();
        EXPECT_EQ(Clipboard::content(packets[1]), "marker");
    }
}

TEST_F(ClipboardPluginTest, ACopyWithoutPairedDevicesStaysButTheNextPairedGetsItsText) {
    pasteboard->copyText("copied alone");
    tick();
    EXPECT_EQ(syncs, 0);
    auto p = phone(test::kDeviceBId, test::certificateB());
    plugin->onPaired(p.toPhone);
    main->runPending();
    tick();
    ASSERT_TRUE(p.clipboard->packets.waitForCount(1));
    EXPECT_FALSE(p.clipboard->packets.waitForCount(2, 500ms));
    auto packet = p.clipboard->packets.items()[0];
    EXPECT_EQ(packet.type, PacketType::clipboardConnect);
    EXPECT_EQ(Clipboard::content(packet), "copied alone");
}

class ClipboardPluginReceiving : public ClipboardPluginTest {
  protected:
    fs::path received() const { return folder.path() / "Caches" / "Clipboard"; }
};

TEST_F(ClipboardPluginReceiving, AFileLandsInItsOwnFolderAndOnTheClipboard) {
    auto p = phone(test::kDeviceBId, test::certificateB());
    auto picture = folder.path() / "picture.png";
    auto pictureBytes = pngBytes();
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(pictureBytes.data()),
               std::streamsize(pictureBytes.size()));
    write(folder.path() / "broken.png", "not a picture");
    write(folder.path() / "doc.pdf", "%PDF");
    struct Case {
        fs::path source;
        std::string name, mimeType;
        bool picture;
        std::string landsAs;
    } cases[] = {
        {picture, "picture.png", "image/png", true, "picture.png"},
        // An "image/" file that is no picture goes as a file.
        {folder.path() / "broken.png", "picture.png", "image/png", false, "picture.png"},
        {folder.path() / "doc.pdf", "doc.pdf", "application/pdf", false, "doc.pdf"},
        {folder.path() / "doc.pdf", "../x", "application/pdf", false, "x"},
    };
    std::set<fs::path> folders;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int before = syncs;
        copyOnPhone(p, c.source, c.name, c.mimeType);
        ASSERT_TRUE(pumpUntil([&] { return syncs == before + 1; }));
        auto named = pasteboard->namedFiles();
        ASSERT_EQ(named.size(), 1u);
        EXPECT_EQ(named[0].filename(), c.landsAs);
        EXPECT_EQ(named[0].parent_path().parent_path(), received());
        EXPECT_EQ(bytesOf(named[0]), bytesOf(c.source));
        EXPECT_EQ(pasteboard->png().has_value(), c.picture);
        EXPECT_EQ(fs::status(named[0]).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(named[0].parent_path()).permissions(), fs::perms::owner_all);
        folders.insert(named[0].parent_path());
        // The watch does not take the plugin's own write for a copy.
        tick();
        EXPECT_EQ(syncs, before + 1);
    }
    // Same names, new folders each.
    EXPECT_EQ(folders.size(), std::size(cases));
    EXPECT_EQ(p.clipboard->files.items().size(), 0u);
    EXPECT_EQ(p.clipboard->packets.items().size(), 0u);
}

TEST_F(ClipboardPluginReceiving, ACutOrOversizedFileLeavesNothing) {
    auto p = phone(test::kDeviceBId, test::certificateB());
    pasteboard->copyText("as it was");
    auto count = pasteboard->changeCount();
    write(folder.path() / "short.txt", "only this");
    // Announced longer than it is: the transfer is cut.
    auto cut = copyOnPhone(p, folder.path() / "short.txt", "short.txt", "text/plain", 4096);
    ASSERT_TRUE(cut->waitForCount(1));
    EXPECT_TRUE(pumpUntil([&] { return filesUnder(received()).empty(); }));
    // Over the cap: refused before anything is written.
    copyOnPhone(p, folder.path() / "short.txt", "big.txt", "text/plain", Clipboard::fileLimit + 1);
    // A good file after both marks the end of what the computer took.
    copyOnPhone(p, folder.path() / "short.txt", "good.txt", "text/plain");
    ASSERT_TRUE(pumpUntil([&] { return syncs == 1; }));
    auto left = filesUnder(received());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].filename(), "good.txt");
    EXPECT_EQ(pasteboard->changeCount(), count + 1);
}

}  // namespace
}  // namespace pontil

// The clipboard plugin over the X11 clipboard (Xvfb): another program's
// copy (xclip) reaches a paired phone, a kit instance, by the clipboard's
// own change event. The plugin's queue has a clock that never moves, so no
// timed look at the clipboard can stand in for the event.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "Pontil/platform/linux/QtPasteboard.h"
#include "Pontil/services/ClipboardPlugin.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "PontilKit/messages/Clipboard.h"
#include "tests/services/ServicesTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/X11Session.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ClipboardWatchX11 : public test::ServiceNodes {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            PONTIL_SKIP() << "no X server (Xvfb) could be started";
        if (!test::installed("xclip")) PONTIL_SKIP() << "xclip is not installed";
        pasteboard = std::make_shared<QtPasteboard>();
        computer = node(test::kDeviceAId, test::certificateA(), DeviceType::laptop);
        start(*computer);
        ClipboardPlugin::Surroundings around;
        around.main = main;
        around.pasteboard = pasteboard;
        around.received = folder.path() / "Received";
        around.temporary = folder.path() / "Temporary";
        plugin = std::make_shared<ClipboardPlugin>(computer->registry);
        plugin->place(around);
        computer->route({plugin});
        plugin->startWatching();
        phone = node(test::kDeviceBId, test::certificateB(), DeviceType::phone);
        start(*phone);
        std::tie(toPhone, toComputer) = link(*computer, *phone);
    }
    void TearDown() override {
        pasteboard.reset();
        QCoreApplication::processEvents();
    }

    // Runs X events and the plugin's queue (its clock standing still) while
    // xclip takes the clipboard with `text`; xclip stays behind to serve it.
    void copyWithXclip(const std::string& text) {
        auto file = folder.path() / "copied";
        std::ofstream(file) << text;
        auto done = std::async(std::launch::async, [file] {
            return test::output("DISPLAY=" + qEnvironmentVariable("DISPLAY").toStdString() +
                                " xclip -selection clipboard -i '" + file.string() +
                                "' >/dev/null 2>&1");
        });
        while (done.wait_for(0ms) != std::future_status::ready) pump();
    }
    void pump() {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        main->runPending();
    }
    // The texts of the clipboard packets the phone got.
    std::vector<std::string> phoneTexts() const {
        std::vector<std::string> out;
        for (const auto& packet : phone->receivedAll(PacketType::clipboard))
            if (auto text = Clipboard::content(packet)) out.push_back(*text);
        return out;
    }
    bool phoneGets(size_t count) {
        auto end = std::chrono::steady_clock::now() + 30s;
        while (phoneTexts().size() < count && std::chrono::steady_clock::now() < end) pump();
        return phoneTexts().size() >= count;
    }

    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<QtPasteboard> pasteboard;
    std::shared_ptr<test::Node> computer, phone;
    std::shared_ptr<ClipboardPlugin> plugin;
    std::shared_ptr<Device> toPhone, toComputer;
};

TEST_F(ClipboardWatchX11, AnotherProgramsCopyReachesThePhoneWithoutATimer) {
    // No look is scheduled: an idle program wakes for nothing.
    EXPECT_EQ(main->size(), 0u);

    copyWithXclip("first copy");
    ASSERT_TRUE(phoneGets(1));
    copyWithXclip("second copy · ✓");
    ASSERT_TRUE(phoneGets(2));
    EXPECT_EQ(phoneTexts(), (std::vector<std::string>{"first copy", "second copy · ✓"}));
    EXPECT_EQ(main->now(), ManualMainQueue::Clock::duration::zero());
}

TEST_F(ClipboardWatchX11, ThePhonesOwnTextIsNotSentBack) {
    // The change event of our own write comes while the write runs; the
    // check after it must find the write already dealt with.
    toComputer->send(Clipboard::packet("from the phone"));
    auto end = std::chrono::steady_clock::now() + 30s;
    while (pasteboard->string() != "from the phone" && std::chrono::steady_clock::now() < end)
        pump();
    ASSERT_EQ(pasteboard->string(), "from the phone");
    // A later copy goes out alone: nothing of the phone's came back first.
    copyWithXclip("then a copy here");
    ASSERT_TRUE(phoneGets(1));
    for (int i = 0; i < 10; ++i) pump();
    EXPECT_EQ(phoneTexts(), std::vector<std::string>{"then a copy here"});
}

}  // namespace
}  // namespace pontil

// The prompts the bench phone brings up, answered without a mouse on a
// whole Xfce desktop while the user types in a window of their own: once a
// prompt could be read, reached with the desktop's window switching
// (Alt+Tab) and answered with Return, or pressed as a screen reader presses
// (the button's accessible action, found by its name in the accessibility
// tree). The phone hears the answer the user gave, and only that one.
#include <gtest/gtest.h>

#include <string>

#include "PontilKit/base/Defaults.h"
#include "PontilKit/messages/PontDrop.h"
#include "tests/support/DesktopComputer.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PhoneBench.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

using test::PhonePeer;

enum class Ask { pairing, pontDrop, call, find };

struct Prompt {
    const char* name;
    Ask ask;
    // The window the prompt shows in.
    const char* title;
    // Empty: Alt+Tab to the window, then Return. Else the button a screen
    // reader presses; "@" stands for the phone's name.
    std::string press;
    // What the user answered, as the phone hears it: the pairing's state,
    // the offer's "accept", the call's "action"; "closed" for the find
    // alert, which the phone does not hear of.
    const char* answer;
};
void PrintTo(const Prompt& p, std::ostream* out) {
    *out << p.name;
}

class PromptsWithoutAMouse : public testing::TestWithParam<Prompt> {
  protected:
    void SetUp() override {
        PONTIL_NEED_DESKTOP_COMPUTERS(namespaces);
        desk = std::make_unique<test::DesktopComputer>(folder.path() / "alpha", "alpha",
                                                       namespaces.name(0));
        ASSERT_EQ(desk->desktop->error(), "");
        options =
            test::benchPhone(namespaces.name(1), folder.path(), "benchphone0000000000000000000074");
        options.incoming = {"pontil.call.request", "pontil.pontdrop.response"};
        options.outgoing = {"kdeconnect.telephony", "kdeconnect.findmyphone.request",
                            "pontil.pontdrop.request"};
        auto& alpha = *desk->program;
        if (GetParam().ask == Ask::pairing) {
            phone = std::make_unique<PhonePeer>(options, std::vector<test::PontilProcess*>{&alpha});
            alpha.start();
            ASSERT_TRUE(test::waitUntil({&alpha}, [&] {
                return alpha.logged("Link up on TCP port");
            })) << alpha.transcript();
            ASSERT_TRUE(phone->start()) << phone->transcript();
            ASSERT_TRUE(phone->command("announce"));
            ASSERT_TRUE(phone->waitFor("linked")) << transcripts();
            return;
        }
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(alpha, options));
        if (GetParam().ask == Ask::pontDrop)
            Defaults::atPath(alpha.settingsFile())->set("pontDropReceiving", JSONValue("everyone"));
        phone = std::make_unique<PhonePeer>(options, std::vector<test::PontilProcess*>{&alpha});
        ASSERT_NO_FATAL_FAILURE(test::startPaired(alpha, *phone));
    }

    std::string transcripts() const {
        return "alpha:\n" + desk->program->transcript() + "phone:\n" + phone->transcript();
    }
    std::string activeId() const {
        const std::string line = desk->desktop->display().activeWindow();
        return line.substr(0, line.find(','));
    }
    bool active(const std::string& id) {
        return phone->waitUntil([&] { return activeId() == id; });
    }
    // The id of the program's mapped window with this exact title; empty
    // when none is.
    std::string visible(const std::string& title) const {
        const auto ids = test::windowIds(test::output(
            desk->desktop->env() + " xdotool search --onlyvisible --name '^" + title + "$'"));
        return ids.empty() ? std::string() : test::hexWindow(ids.front());
    }

    test::NetworkNamespaces namespaces{2};
    test::TempFolder folder;
    PhonePeer::Options options;
    std::unique_ptr<test::DesktopComputer> desk;
    std::unique_ptr<PhonePeer> phone;
};

TEST_P(PromptsWithoutAMouse, OnceSeenTheKeyboardOrAScreenReaderAnswersIt) {
    const Prompt& prompt = GetParam();
    const auto& display = desk->desktop->display();
    test::TypingWindow typist(display, "typing here");
    const std::string typing = typist.id();
    ASSERT_FALSE(typing.empty()) << typist.transcript();
    test::output(display.env() + " xdotool windowactivate --sync " + typing);
    ASSERT_TRUE(active(typing)) << activeId();

    const PontDrop::Offer offer{"bench-offer", options.id, {{"notes.txt", 12}}, std::nullopt};
    const size_t from = phone->events().size();
    switch (prompt.ask) {
        case Ask::pairing:
            ASSERT_TRUE(phone->command("pair"));
            break;
        case Ask::pontDrop:
            ASSERT_TRUE(
                phone->send("pontil.pontdrop.request", PontDrop::requestPacket(offer).body));
            break;
        case Ask::call:
            ASSERT_TRUE(phone->send(
                "kdeconnect.telephony",
                {{"event", "ringing"}, {"phoneNumber", "+1 555 0100"}, {"contactName", "Ann"}}));
            break;
        case Ask::find:
            ASSERT_TRUE(phone->send("kdeconnect.findmyphone.request", {}));
            break;
    }
    std::string id;
    ASSERT_TRUE(phone->waitUntil([&] { return !(id = visible(prompt.title)).empty(); }))
        << "no window '" << prompt.title << "'\n"
        << transcripts();
    // Read first: the prompt takes nothing until its guard opened.
    ASSERT_TRUE(phone->waitUntil([&] { return desk->guardOpen(prompt.title); }))
        << "the guard never opened\n"
        << transcripts();

    if (prompt.press.empty()) {
        // The pointer lies aside: xfwm4's switcher picks the window whose
        // icon lies under it.
        test::output(display.env() + " xdotool mousemove 1 799");
        ASSERT_TRUE(active(typing)) << activeId();
        desk->desktop->key("alt+Tab");
        ASSERT_TRUE(active(id)) << "Alt+Tab left the keyboard with " << activeId() << "\n"
                                << desk->describe();
        desk->desktop->key("Return");
    } else {
        std::string name = prompt.press;
        if (const auto at = name.find('@'); at != std::string::npos)
            name.replace(at, 1, options.name);
        ASSERT_TRUE(desk->button(name)) << desk->describe();
        ASSERT_EQ(desk->desktop->press(name), "pressed") << desk->describe();
    }

    const std::string answer = prompt.answer;
    switch (prompt.ask) {
        case Ask::pairing:
            EXPECT_TRUE(phone->waitFor(
                "pair", [&](const auto& e) { return PhonePeer::text(e, "state") == answer; }, from))
                << transcripts();
            break;
        case Ask::pontDrop: {
            const auto response = phone->waitForPacket("pontil.pontdrop.response", from);
            ASSERT_TRUE(response) << transcripts();
            const auto body = PhonePeer::object(*response, "body");
            const auto accepted = body.count("accept") ? body.at("accept").encoded() : std::nullopt;
            EXPECT_EQ(accepted.value_or("none"), answer == "accept" ? "true" : "false");
            break;
        }
        case Ask::call: {
            const auto request = phone->waitForPacket("pontil.call.request", from);
            ASSERT_TRUE(request) << transcripts();
            EXPECT_EQ(PhonePeer::text(PhonePeer::object(*request, "body"), "action"), answer);
            break;
        }
        case Ask::find:
            EXPECT_TRUE(phone->waitUntil([&] { return visible(prompt.title).empty(); }))
                << "the alert stayed";
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, PromptsWithoutAMouse,
    testing::Values(
        Prompt{"PairingByAltTabAndReturn", Ask::pairing, "Pair", "", "paired"},
        Prompt{"PairingByTheReadersPair", Ask::pairing, "Pair", "Pair", "paired"},
        Prompt{"PairingByTheReadersNotNow", Ask::pairing, "Pair", "Not now", "notPaired"},
        Prompt{"PontDropByAltTabAndReturn", Ask::pontDrop, "PontDrop", "", "accept"},
        Prompt{"PontDropByTheReadersAccept", Ask::pontDrop, "PontDrop", "Accept", "accept"},
        Prompt{"PontDropByTheReadersDecline", Ask::pontDrop, "PontDrop", "Decline", "decline"},
        Prompt{"CallByAltTabAndReturn", Ask::call, "Call", "", "answer"},
        Prompt{"CallByTheReadersAnswer", Ask::call, "Call", "Answer on @", "answer"},
        Prompt{"CallByTheReadersDecline", Ask::call, "Call", "Decline", "decline"},
        Prompt{"FindByTheReadersFoundIt", Ask::find, "Pontil", "Found it", "closed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pontil

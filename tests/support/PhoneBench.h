#pragma once
// The set-up the phone's end-to-end suites share: a mocked notification
// server on a test's private session bus (NotificationServer.h), and a
// program started beside a phone that trusts it, paired by announcing until
// the phone says so. Used from the test's thread only.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/NotificationServer.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SessionBus.h"

namespace pontil::test {

// The phone's options on the bench: in namespace `netns`, its folder
// `folder`/phone, its device id `id`.
inline PhonePeer::Options benchPhone(const std::string& netns, const std::filesystem::path& folder,
                                     const std::string& id) {
    PhonePeer::Options o;
    o.netns = netns;
    o.folder = folder / "phone";
    o.id = id;
    return o;
}

// The program's options on the bench: `program` as host "alpha" in
// namespace `netns`, its home `folder`/alpha, offscreen with `environment`
// added (a session bus).
inline PontilProcess::Options benchProgram(const std::string& program, const std::string& netns,
                                           const std::filesystem::path& folder,
                                           const std::vector<std::string>& environment) {
    PontilProcess::Options o;
    o.environment.insert(o.environment.end(), environment.begin(), environment.end());
    o.program = program;
    o.netns = netns;
    o.hostName = "alpha";
    o.home = folder / "alpha";
    return o;
}

// Starts `program` (trust already seeded) and waits for its link, then
// starts `phone` and announces it until it reports being paired. Use with
// ASSERT_NO_FATAL_FAILURE.
inline void startPaired(PontilProcess& program, PhonePeer& phone) {
    const size_t before = program.lines().size();
    program.start();
    ASSERT_TRUE(waitUntil({&program}, [&] {
        const auto& lines = program.lines();
        return std::any_of(lines.begin() + long(before), lines.end(), [](const auto& line) {
            return line.find("Link up on TCP port") != std::string::npos;
        });
    })) << program.transcript();
    ASSERT_TRUE(phone.start()) << phone.transcript();
    bool paired = false;
    for (int attempt = 0; attempt < 9 && !paired; ++attempt) {
        ASSERT_TRUE(phone.command("announce"));
        paired =
            phone
                .waitFor(
                    "pair", [](const auto& e) { return PhonePeer::text(e, "state") == "paired"; },
                    0, std::chrono::seconds(10))
                .has_value();
    }
    ASSERT_TRUE(paired) << program.transcript() << phone.transcript();
}

}  // namespace pontil::test

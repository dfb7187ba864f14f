#pragma once
// Trust between two pontil programs as pairing would leave it, written by
// the test into each program's own trust store.

#include <gtest/gtest.h>

#include "PontilKit/base/Defaults.h"
#include "PontilKit/link/DefaultsTrustStore.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/TestFiles.h"

namespace pontil::test {

// Starts each program once so it makes its identity, then writes each one's
// certificate into the other's trust store. Both are stopped afterwards.
// Use with ASSERT_NO_FATAL_FAILURE.
inline void seedTrust(PontilProcess& a, PontilProcess& b) {
    a.start();
    b.start();
    ASSERT_TRUE(waitUntil(
        {&a, &b},
        [&] { return a.logged("Link up on TCP port") && b.logged("Link up on TCP port"); }))
        << a.transcript() << b.transcript();
    a.stop();
    b.stop();
    auto trust = [](const PontilProcess& in, const PontilProcess& of) {
        auto id = Defaults::atPath(of.settingsFile())->string("deviceId");
        auto der = readFile(of.certificateFile());
        ASSERT_TRUE(id && !der.empty());
        DefaultsTrustStore(Defaults::atPath(in.settingsFile()))
            .trust(*id, std::vector<uint8_t>(der.begin(), der.end()));
    };
    trust(a, b);
    trust(b, a);
}

}  // namespace pontil::test

#pragma once
// Trust between two pontil programs as pairing would leave it, written by
// the test into each program's own trust store.

#include <gtest/gtest.h>

#include "PontilKit/base/Defaults.h"
#include "PontilKit/link/DefaultsTrustStore.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/TestFiles.h"

namespace pontil::test {

// Starts the programs once so each makes its identity, and stops them. Use
// with ASSERT_NO_FATAL_FAILURE.
inline void makeIdentity(PontilProcess& a, PontilProcess* b = nullptr) {
    std::vector<PontilProcess*> programs = {&a};
    if (b) programs.push_back(b);
    for (auto* program : programs) program->start();
    ASSERT_TRUE(waitUntil(programs,
                          [&] {
                              return std::all_of(programs.begin(), programs.end(), [](auto* p) {
                                  return p->logged("Link up on TCP port");
                              });
                          }))
        << a.transcript() << (b ? b->transcript() : "");
    for (auto* program : programs) program->stop();
}

// Writes a device's certificate (DER) into the stopped program's trust store.
inline void trustIn(const PontilProcess& in, const std::string& id, const std::string& der) {
    DefaultsTrustStore(Defaults::atPath(in.settingsFile()))
        .trust(id, std::vector<uint8_t>(der.begin(), der.end()));
}

// Makes each program's identity, then writes each one's certificate into the
// other's trust store. Both are stopped afterwards. Use with
// ASSERT_NO_FATAL_FAILURE.
inline void seedTrust(PontilProcess& a, PontilProcess& b) {
    ASSERT_NO_FATAL_FAILURE(makeIdentity(a, &b));
    auto trust = [](const PontilProcess& in, const PontilProcess& of) {
        auto id = Defaults::atPath(of.settingsFile())->string("deviceId");
        auto der = readFile(of.certificateFile());
        ASSERT_TRUE(id && !der.empty());
        trustIn(in, *id, der);
    };
    trust(a, b);
    trust(b, a);
}

}  // namespace pontil::test

#pragma once
// Two computers, A and B, each the real program on an Xfce desktop of its
// own (DesktopComputer) in a network namespace of its own, paired by seeded
// trust, for tests of what one computer does with the other. Needs root.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/DesktopComputer.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/TestFiles.h"

namespace pontil::test {

class TwoComputers : public testing::Test {
  protected:
    // A test of its own that adds to this checks IsSkipped() and
    // HasFatalFailure() after calling it.
    void SetUp() override {
        PONTIL_NEED_DESKTOP_COMPUTERS(namespaces);
        a = std::make_unique<DesktopComputer>(folder.path() / "a", "A", namespaces.name(0));
        ASSERT_EQ(a->desktop->error(), "");
        b = std::make_unique<DesktopComputer>(folder.path() / "b", "B", namespaces.name(1));
        ASSERT_EQ(b->desktop->error(), "");
        ASSERT_NO_FATAL_FAILURE(seedTrust(*a->program, *b->program));
    }

    // Both programs up and paired with each other.
    void startBoth() {
        a->program->start();
        b->program->start();
        ASSERT_TRUE(wait([&] {
            return a->program->logged("Paired with B") && b->program->logged("Paired with A");
        })) << transcripts();
    }
    // Reads both programs' output until `condition` holds, for up to 90 s.
    bool wait(const std::function<bool()>& condition) {
        return waitUntil({a->program.get(), b->program.get()}, condition, std::chrono::seconds(90));
    }
    std::string transcripts() const {
        return "A:\n" + a->program->transcript() + "B:\n" + b->program->transcript();
    }
    // A computer's display as DISPLAY names it (":12"), for the test's own
    // X clients.
    static std::string displayOf(const DesktopComputer& computer) {
        return computer.desktop->display().setting().substr(8);
    }

    NetworkNamespaces namespaces;
    TempFolder folder;
    std::unique_ptr<DesktopComputer> a, b;
};

}  // namespace pontil::test

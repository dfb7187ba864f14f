#include <gtest/gtest.h>
#include <unistd.h>

#include "Pontil/platform/linux/InstanceLock.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;

// One holder at a time, told by its process id; the file and its folder are
// made on first use.
TEST(InstanceLock, OneHolderAtATimeAndALaterOneLearnsWho) {
    test::TempFolder folder;
    const auto file = InstanceLock::fileIn(folder.path() / "data/Pontil");
    auto first = InstanceLock::take(file);
    ASSERT_TRUE(first);
    EXPECT_EQ(test::readFile(file), std::to_string(::getpid()) + "\n");

    InstanceLock::Refusal refusal;
    EXPECT_FALSE(InstanceLock::take(file, &refusal));
    EXPECT_TRUE(refusal.held) << refusal.message;
    EXPECT_EQ(refusal.holder, ::getpid());

    first.reset();
    EXPECT_TRUE(InstanceLock::take(file)) << "released with its holder";
}

// A program the holder starts does not keep the lock once the holder is gone.
TEST(InstanceLock, AProgramTheHolderStartedDoesNotHoldIt) {
    test::TempFolder folder;
    const auto file = InstanceLock::fileIn(folder.path());
    auto lock = InstanceLock::take(file);
    ASSERT_TRUE(lock);
    test::ChildProcess child({"sleep", "60"});
    ASSERT_GT(child.pid(), 0);
    lock.reset();
    InstanceLock::Refusal refusal;
    EXPECT_TRUE(InstanceLock::take(file, &refusal)) << refusal.message;
}

// A folder that cannot be made is no other holder.
TEST(InstanceLock, AFolderThatCannotBeMadeIsNotHeld) {
    test::TempFolder folder;
    test::writeFile(folder.path() / "data", "a file where the folder goes");
    InstanceLock::Refusal refusal;
    EXPECT_FALSE(InstanceLock::take(InstanceLock::fileIn(folder.path() / "data/Pontil"), &refusal));
    EXPECT_FALSE(refusal.held);
    EXPECT_FALSE(refusal.message.empty());
}

}  // namespace
}  // namespace pontil

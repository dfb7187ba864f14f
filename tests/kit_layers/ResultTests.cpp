#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PontilKit/base/Result.h"

namespace pontil {
namespace {

Result<int> parsed(bool ok) {
    if (!ok) return Unexpected(ProtocolError("bad number"));
    return 42;
}

TEST(Result, HoldsEitherTheValueOrTheError) {
    auto good = parsed(true);
    ASSERT_TRUE(good.has_value());
    EXPECT_TRUE(bool(good));
    EXPECT_EQ(good.value(), 42);
    EXPECT_EQ(*good, 42);
    EXPECT_EQ(good.value_or(7), 42);

    auto bad = parsed(false);
    ASSERT_FALSE(bad.has_value());
    EXPECT_FALSE(bool(bad));
    EXPECT_EQ(bad.error().description(), "bad number");
    EXPECT_EQ(bad.value_or(7), 7);
}

TEST(Result, ValueOfAnErrorThrowsTheErrorItself) {
    auto bad = parsed(false);
    try {
        (void)bad.value();
        FAIL() << "no throw";
    } catch (const ProtocolError& e) {
        EXPECT_EQ(e.description(), "bad number");
    }
    Result<void> failed = Unexpected(ProtocolError("refused"));
    EXPECT_THROW(failed.value(), ProtocolError);
    EXPECT_NO_THROW(Result<void>().value());
}

TEST(Result, VoidIsSuccessUnlessGivenAnError) {
    Result<void> done;
    EXPECT_TRUE(done.has_value());
    Result<void> failed = Unexpected(ProtocolError("refused"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "refused");
    EXPECT_EQ(done, Result<void>());
    EXPECT_NE(done, failed);
    EXPECT_EQ(failed, Result<void>(Unexpected(ProtocolError("refused"))));
}

TEST(Result, ComparesByStateAndContent) {
    EXPECT_EQ(parsed(true), Result<int>(42));
    EXPECT_NE(parsed(true), Result<int>(41));
    EXPECT_NE(parsed(true), parsed(false));
    EXPECT_EQ(parsed(false), parsed(false));
}

TEST(Result, MovesOutMoveOnlyValuesAndReachesMembers) {
    Result<std::unique_ptr<std::string>> made(std::make_unique<std::string>("abc"));
    EXPECT_EQ((*made)->size(), 3u);
    std::unique_ptr<std::string> taken = std::move(made).value();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, "abc");

    Result<std::string> text(std::string("hello"));
    EXPECT_EQ(text->size(), 5u);
}

}  // namespace
}  // namespace pontil

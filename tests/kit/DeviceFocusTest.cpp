#include <gtest/gtest.h>

#include "PontilKit/link/DeviceFocus.h"

using namespace pontil;

namespace {

struct Item {
    std::string id;
    std::string name;
    bool operator==(const Item&) const = default;
};

auto idOf = [](const Item& i) { return i.id; };
auto nameOf = [](const Item& i) { return i.name; };

std::optional<std::string> pickId(std::optional<std::string> preferred,
                                  const std::vector<Item>& items) {
    auto item = DeviceFocus{preferred}.pick(items, idOf, nameOf);
    return item ? std::optional(item->id) : std::nullopt;
}

std::optional<std::string> nextId(std::optional<std::string> preferred,
                                  const std::vector<Item>& items) {
    auto item = DeviceFocus{preferred}.next(items, idOf, nameOf);
    return item ? std::optional(item->id) : std::nullopt;
}

TEST(DeviceFocus, PickPrefersTheChosenDevice) {
    const std::vector<Item> items{{"A", "Zed"}, {"B", "Amy"}};
    EXPECT_EQ(pickId("B", items), "B");
    EXPECT_EQ(pickId("A", items), "A");
    EXPECT_EQ(pickId("X", items), "B");
    EXPECT_EQ(pickId(std::nullopt, items), "B");
    EXPECT_EQ(pickId(std::nullopt, {{"Q", "Same"}, {"P", "Same"}}), "P");
    EXPECT_EQ(pickId("B", {}), std::nullopt);
    // Case-sensitive: "Zed" sorts before "zed".
    EXPECT_EQ(pickId(std::nullopt, {{"1", "zed"}, {"2", "Zed"}}), "2");
    // Canonically equal names tie and fall back to the id.
    EXPECT_EQ(pickId(std::nullopt, {{"2", "Caf\xc3\xa9"}, {"1", "Cafe\xcc\x81"}}), "1");
}

TEST(DeviceFocus, NextStepsThroughInFocusOrder) {
    const std::vector<Item> items{{"c", "Cid"}, {"a", "Amy"}, {"b", "Bob"}};
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"b", "c"}, {"c", "a"}, {"a", "b"}, {std::nullopt, "a"}, {"gone", "a"},
    };
    for (const auto& [preferred, want] : cases) EXPECT_EQ(nextId(preferred, items), want);
    EXPECT_EQ(nextId("a", {{"a", "Amy"}}), "a");
    EXPECT_EQ(nextId(std::nullopt, {{"a", "Amy"}}), "a");
    EXPECT_EQ(nextId("a", {}), std::nullopt);
}

}  // namespace

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "PontilKit/messages/OneTimeCode.h"

namespace pontil {
namespace {

struct Example {
    const char* title;
    const char* text;
    std::optional<std::string> code;
};

TEST(OneTimeCode, Examples) {
    const Example cases[] = {
        {"", "123456 is your code", "123456"},
        {"", "Meet at 1430", std::nullopt},
        {"", "Your parcel 482193 arrives today", std::nullopt},
        {"", "Your code: 123 456", "123456"},
        {"", "code 123-456", "123456"},
        // A third group follows, so the pair is no split candidate; the
        // lone four digits are.
        {"", "code 123 456 7890", "7890"},
        {"", "code 123-4567", std::nullopt},
        {"", "Sign-in code is AB12CD", "AB12CD"},
        {"", "code is ABCDEF", std::nullopt},
        {"", "code: 2024-05-01", std::nullopt},
        {"", "Total $4500, code 7781", "7781"},
        {"", "Total $ 4500 code", std::nullopt},
        {"", "Send USD 2500 with code 7777", "7777"},
        {"", "Send usd 2500 code", std::nullopt},
        {"", "Pay NGN 2500 code", std::nullopt},
        {"", "Pay \u20a62500 code", std::nullopt},
        {"", "Pay \u20ac2500 code", std::nullopt},
        {"", "Order #4500 code", std::nullopt},
        {"", "Your OTP is 4821. Valid for 10 min", "4821"},
        {"", "Your PIN 1234 expires at 12:3000", "1234"},
        {"", "Pay 2500 USD or use code 9876", "9876"},
        {"", "Login from +4915112345678, code 5521", "5521"},
        {"", "1234 code 5678", "1234"},
        {"", "Use 50% code 8888", "8888"},
        {"", "discount code 1234%", std::nullopt},
        {"C\u00f3digo", "Tu c\u00f3digo es 4455", "4455"},
        {"Bank", "Your verification number: 99 8877", "8877"},
        {"Verify", "Enter 246810 to continue", "246810"},
        // The title counts, and the line feed between title and text too.
        {"Security alert", "483920", "483920"},
        {"", "code 12345678", "12345678"},
        {"", "code 123456789", std::nullopt},
        {"", "code x1234", "x1234"},
        {"", "Your token is 7h3x9q", std::nullopt},
        {"", "Your code is 7h3x9q", "7h3x9q"},
    };
    for (const Example& c : cases)
        EXPECT_EQ(OneTimeCode::find(c.title, c.text), c.code) << c.title << " | " << c.text;
}

TEST(OneTimeCode, OffsetsAreUtf16Units) {
    // Three characters outside the basic plane take six units: 2222 is 11
    // units from the trigger word (8 code points), 1111 is 10 units.
    EXPECT_EQ(OneTimeCode::find("", "1111 abcde code \U0001F512\U0001F512\U0001F5122222"), "1111");
    EXPECT_EQ(OneTimeCode::find("", "1111 abcde code \U0001F512\U0001F5122222"), "2222");
    EXPECT_EQ(OneTimeCode::find("\U0001F512", "code 3333"), "3333");
}

TEST(OneTimeCode, DigitsOfOtherScriptsAndEmptyInput) {
    EXPECT_FALSE(OneTimeCode::find("", ""));
    EXPECT_FALSE(OneTimeCode::find("code", ""));
    // Unicode digits match \d; the code is returned as written.
    EXPECT_EQ(OneTimeCode::find("", "code \u0661\u0662\u0663\u0664"), "\u0661\u0662\u0663\u0664");
    // Invalid UTF-8 does not stop the search.
    EXPECT_EQ(OneTimeCode::find("\xff\xfe", "code 4321"), "4321");
}

TEST(OneTimeCode, SharedPatternsAcrossThreads) {
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&ok, t] {
            for (int i = 0; i < 50; ++i)
                ok[t] += OneTimeCode::find("Bank", "Your OTP is 4821. Total $4500") ==
                         std::optional<std::string>("4821");
        });
    for (auto& t : threads) t.join();
    for (int n : ok) EXPECT_EQ(n, 50);
}

}  // namespace
}  // namespace pontil

#pragma once
// Packets written as JSON text, for the tables of the feature-message tests.

#include <gtest/gtest.h>

#include <string_view>

#include "PontilKit/base/NetworkPacket.h"

namespace pontil::test {

// The object a JSON text holds; a test failure (and an empty object) when it
// holds something else.
inline JSONObject object(std::string_view json) {
    auto v = JSONValue::decode(json);
    EXPECT_TRUE(v && v->asObject()) << json;
    return v && v->asObject() ? *v->asObject() : JSONObject{};
}

inline NetworkPacket packet(std::string_view type, std::string_view body) {
    return NetworkPacket(type, object(body), 1);
}

}  // namespace pontil::test

#include <gtest/gtest.h>

#include "Pontil/platform/linux/QuickRenderer.h"

namespace pontil {
namespace {

// Qt Quick draws in software exactly where Mesa would draw OpenGL on the
// processor, and never against the user's own choice of renderer.
TEST(QuickRenderer, DrawsInSoftwareWhereOpenGlWouldBeDrawnOnTheProcessor) {
    struct Case {
        const char* what;
        QuickRenderer::Facts facts;
        bool software;
    };
    const Case cases[] = {
        {"X server without direct rendering (Xvfb)", {false, true, false, ""}, true},
        {"X server with DRI3 or DRI2", {false, true, true, ""}, false},
        {"software rendering asked for", {false, true, true, "1"}, true},
        {"software rendering asked for in words", {false, true, true, "True"}, true},
        {"software rendering declined", {false, true, true, "0"}, false},
        {"software rendering declined in words", {false, true, true, "false"}, false},
        {"the user chose a renderer", {true, true, false, "1"}, false},
        {"not an X server (offscreen, Wayland)", {false, false, false, "1"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuickRenderer::prefersSoftware(c.facts), c.software) << c.what;
}

}  // namespace
}  // namespace pontil

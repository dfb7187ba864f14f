#include "Pontil/platform/linux/QuickRenderer.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QtGlobal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "PontilKit/base/ChildEnvironment.h"

namespace pontil {

namespace {

// Whether the X server offers the extension `name`; one round trip.
bool serverHasExtension(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_query_extension(connection, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
        xcb_query_extension_reply(connection, cookie, nullptr), &std::free);
    return reply && reply->present;
}

// Mesa's reading of a Boolean setting.
bool mesaTrue(const std::string& value) {
    for (const char* yes : {"1", "true", "yes", "y"})
        if (qstricmp(value.c_str(), yes) == 0) return true;
    return false;
}

constexpr char kUpdateIdleTime[] = "QT_QPA_UPDATE_IDLE_TIME";

}  // namespace

void QuickRenderer::prepare() {
    if (qEnvironmentVariableIsSet(kUpdateIdleTime)) return;
    // Set before any thread exists and left set (Qt may read it from any of
    // its threads); the programs this one starts never see it.
    ChildEnvironment::setForThisProgram(kUpdateIdleTime, "0");
}

bool QuickRenderer::prefersSoftware(const Facts& facts) {
    if (facts.userChose || !facts.x11) return false;
    // Mesa's GLX renders directly through DRI3 or DRI2 on a graphics chip;
    // without either (Xvfb, a VNC server) it falls back to its software
    // rasteriser, as it does when software rendering is asked for.
    return !facts.directRendering || mesaTrue(facts.softwareAsked);
}

QuickRenderer::Facts QuickRenderer::facts() {
    Facts facts;
    facts.userChose = qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
                      qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
    facts.softwareAsked = qEnvironmentVariable("LIBGL_ALWAYS_SOFTWARE").toStdString();
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        facts.x11 = true;
        // NVIDIA's own driver renders directly through an extension of its own.
        facts.directRendering = serverHasExtension(x11->connection(), "DRI3") ||
                                serverHasExtension(x11->connection(), "DRI2") ||
                                serverHasExtension(x11->connection(), "NV-GLX");
    }
    return facts;
}

}  // namespace pontil

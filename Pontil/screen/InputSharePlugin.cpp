#include "Pontil/screen/InputSharePlugin.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "Pontil/screen/DesktopBounds.h"
#include "PontilKit/base/PacketType.h"
#include "PontilKit/link/Device.h"

namespace pontil {

namespace {

constexpr std::string_view kAllowsKey = "allowsRemoteInput";
constexpr std::string_view kEdgesKey = "inputEdges";

}  // namespace

InputSharePlugin::InputSharePlugin(std::shared_ptr<DeviceRegistry> devices,
                                   std::shared_ptr<MainQueue> main,
                                   std::shared_ptr<Defaults> defaults,
                                   std::shared_ptr<SystemInput> system, InputCapture::Clock now,
                                   std::shared_ptr<LogSink> log)
    : devices(std::move(devices)),
      capture(std::make_shared<InputCapture>(system, now, log)),
      injector(std::make_shared<InputInjector>(system, now)),
      main_(std::move(main)),
      defaults_(std::move(defaults)),
      system_(system ? std::move(system) : std::make_shared<NoSystemInput>()),
      log_("input", std::move(log)) {
    // The halves are main-thread only and the destructor clears these
    // before the plugin goes, so they may refer to it directly.
    auto send = [this](const std::string& id, const RemoteInput& input) {
        return sendTo(id, input);
    };
    capture->send = send;
    capture->edges = [this] { return connectedEdges(); };
    capture->isControlled = [this] { return injector->controllerId().has_value(); };
    capture->onChange = [this](const std::optional<std::string>&) { changed(); };
    injector->send = send;
    injector->onChange = [this](const std::optional<std::string>&) { changed(); };
    // A saved layout watches from the start; without access it waits for
    // the user's retry, with no prompt at start-up.
    if (!edges().empty()) capture->start();
}

InputSharePlugin::~InputSharePlugin() {
    capture->send = [](const std::string&, const RemoteInput&) { return false; };
    capture->edges = [] { return InputCapture::Edges{}; };
    capture->isControlled = [] { return false; };
    capture->onChange = nullptr;
    injector->send = [](const std::string&, const RemoteInput&) { return false; };
    injector->onChange = nullptr;
}

const PacketTypeSet& InputSharePlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::input)};
    return types;
}

void InputSharePlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    // Only another computer may type into this one.
    if (!from || !from->link()->identity().deviceType.isComputer()) return;
    auto input = RemoteInput::fromPacket(packet);
    if (!input) return;
    main_->post([weak = weak_from_this(), input = std::move(*input), id = from->id(), from] {
        if (auto self = weak.lock()) self->handle(input, id, from);
    });
}

void InputSharePlugin::handle(const RemoteInput& input, const std::string& id,
                              const std::shared_ptr<Device>& device) {
    if (std::holds_alternative<RemoteInput::Begin>(input.event)) {
        const bool ready = allowsControl() && hasAccess();
        device->send(RemoteInput::begin(std::string(RemoteInput::macOS), ready).toPacket());
    }
    if (auto* leave = std::get_if<RemoteInput::Leave>(&input.event)) {
        // Concerns this computer as the controller, so it does not depend
        // on letting others drive it.
        if (capture->remoteId() != id) return;
        auto b = DesktopBounds::current(*system_);
        capture->returnHere(leave->edge.opposite().point(leave->position, b.minX, b.minY, b.maxX,
                                                         b.maxY, kReturnInset));
        return;
    }
    if (!allowsControl()) {
        // The controller has already taken its keyboard and mouse off its
        // own desktop: sent straight back by the edge it came in by, it
        // gets them back at once instead of waiting for three Escapes.
        if (auto* enter = std::get_if<RemoteInput::Enter>(&input.event))
            device->send(RemoteInput::leave(enter->edge, enter->position).toPacket());
        return;
    }
    if (auto* enter = std::get_if<RemoteInput::Enter>(&input.event)) {
        auto layout = edges();
        const bool taken = std::any_of(layout.begin(), layout.end(), [&](const auto& entry) {
            return entry.second == enter->edge;
        });
        // The sender lies beyond the edge it comes in by.
        if (!layout.contains(id) && !taken) setEdge(enter->edge, id);
    }
    if (std::holds_alternative<RemoteInput::Enter>(input.event) ||
        std::holds_alternative<RemoteInput::Begin>(input.event)) {
        // The input still goes on: it takes effect once access is there.
        if (!hasAccess()) askForAccess();
    }
    injector->handle(input, id);
}

bool InputSharePlugin::allowsControl() const {
    // Off unless the user turned it on: it lets a device drive this
    // computer and watch its screen.
    return defaults_->boolean(kAllowsKey).value_or(false);
}

void InputSharePlugin::setAllowsControl(bool allowed) {
    defaults_->set(kAllowsKey, JSONValue(allowed));
    if (!allowed && injector->controllerId()) injector->end();
    changed();
}

InputSharePlugin::Layout InputSharePlugin::edges() const {
    Layout out;
    auto stored = defaults_->value(kEdgesKey);
    const JSONObject* object = stored ? stored->asObject() : nullptr;
    if (!object) return out;
    for (const auto& [id, value] : *object) {
        const std::string* name = value.asString();
        if (!name) continue;
        if (auto edge = ScreenEdge::fromRawValue(*name)) out.emplace(id, *edge);
    }
    return out;
}

void InputSharePlugin::setEdge(std::optional<ScreenEdge> edge, const std::string& deviceId) {
    auto layout = edges();
    if (edge) {
        layout.insert_or_assign(deviceId, *edge);
    } else {
        layout.erase(deviceId);
    }
    JSONObject stored;
    for (const auto& [id, e] : layout) stored.emplace(id, JSONValue(std::string(e.rawValue())));
    defaults_->set(kEdgesKey, JSONValue(std::move(stored)));
    if (layout.empty()) {
        capture->stop();
    } else if (!capture->start()) {
        askForAccess();
    }
    changed();
}

void InputSharePlugin::retryAccess() {
    if (!edges().empty() && !capture->start()) askForAccess();
    changed();
}

bool InputSharePlugin::hasAccess() const {
    return system_->available();
}

InputCapture::Edges InputSharePlugin::connectedEdges() const {
    InputCapture::Edges out;
    for (const auto& [id, edge] : edges()) {
        auto device = devices ? devices->device(id) : nullptr;
        if (device && device->isPaired()) out.emplace_back(id, edge);
    }
    return out;
}

bool InputSharePlugin::sendTo(const std::string& id, const RemoteInput& input) const {
    auto device = devices ? devices->device(id) : nullptr;
    if (!device || !device->isPaired()) return false;
    return device->send(input.toPacket());
}

void InputSharePlugin::askForAccess() const {
    log_.error(
        "Keyboard and mouse sharing needs an X11 session: this session does not let programs "
        "watch or play input");
}

void InputSharePlugin::changed() const {
    if (onChange) onChange();
}

}  // namespace pontil

#include "Pontil/comms/HandsFreeAudio.h"

namespace pontil {

namespace {

const char* const kEnabledKey = "callAudioEnabled";
const char* const kDevicePrefix = "callAudioDevice.";

bool succeeded(std::optional<int> status) {
    return status && *status == 0;
}

}  // namespace

HandsFreeAudio::HandsFreeAudio(Options options)
    : options_(std::move(options)), log_("call-audio", options_.log) {
    if (options_.defaults) isEnabled = options_.defaults->boolean(kEnabledKey).value_or(true);
}

HandsFreeAudio::~HandsFreeAudio() {
    if (deadline_) deadline_->cancel();
    if (reconnect_) reconnect_->cancel();
}

std::optional<std::string> HandsFreeAudio::macAddress() const {
    if (!options_.bluetooth) return std::nullopt;
    return CallAudio::normalizeAddress(options_.bluetooth->address());
}

std::string HandsFreeAudio::macName() const {
    if (options_.bluetooth) {
        if (auto name = options_.bluetooth->name(); name && !name->empty()) return *name;
    }
    if (options_.host) {
        if (auto name = options_.host->localizedName(); name && !name->empty()) return *name;
    }
    return "this computer";
}

void HandsFreeAudio::attach(const std::optional<std::string>& phone) {
    if (!phone) {
        isOnline = false;
        return;
    }
    if (isOnline && phoneId == phone) return;
    if (!phoneId || *phoneId != *phone) {
        disconnect();
        {
            std::lock_guard guard(lock);
            phoneId = phone;
        }
        status.reset();
        phoneName = std::nullopt;
        // A failure with the previous phone says nothing of this one, which
        // would otherwise wait at `checking` with nothing offered.
        gaveUp = false;
        stage = Stage::checking;
    }
    refresh();
    isOnline = true;
}

void HandsFreeAudio::received(const CallAudio::Status& report, const std::string& from) {
    if (!phoneId || *phoneId != from) return;
    status = report;
    phoneName = report.name;
    update();
}

void HandsFreeAudio::update() {
    if (!phoneId) {
        stage = Stage::noPhone;
        return;
    }
    if (!macAddress()) {
        stage = Stage::macOff;
        return;
    }
    if (isLinked) {
        stage = Stage::ready;
        return;
    }
    if (!status) {
        stage = Stage::checking;
        return;
    }
    if (!status->bluetoothOn) {
        stage = Stage::phoneOff;
        return;
    }
    if (!status->allowed) {
        stage = Stage::notAllowed;
        return;
    }
    if (status->paired) {
        if (!*isEnabled) {
            stage = Stage::paused;
            return;
        }
        if (gaveUp) return;
        if (!handsFree) connect();
        return;
    }
    if (stage->kind == Stage::Kind::pairing || stage->kind == Stage::Kind::failed) return;
    stage = Stage::notPaired;
}

void HandsFreeAudio::request(CallAudio::Action action) {
    auto address = macAddress();
    if (!address || !send) return;
    send(CallAudio::request(CallAudio::Request{action, *address, macName()}));
}

void HandsFreeAudio::refresh() {
    if (!phoneId) return;
    if (!macAddress()) {
        stage = Stage::macOff;
        return;
    }
    // The answer comes back as a status packet; a send that fails changes nothing.
    request(CallAudio::Action::status);
}

void HandsFreeAudio::pair() {
    if (!macAddress()) {
        stage = Stage::macOff;
        return;
    }
    stage = Stage::pairing;
    request(CallAudio::Action::pair);
    openBluetoothSettings();
    expire(options_.pairingTimeout,
           "Pairing didn't finish. Pick " + macName() + " in your phone's Bluetooth settings.");
}

void HandsFreeAudio::openBluetoothSettings() {
    const bool opened = options_.bluetooth && options_.bluetooth->openSettings();
    if (opened == *noSettingsProgram) noSettingsProgram = !opened;
}

void HandsFreeAudio::retry() {
    if (stage->kind == Stage::Kind::failed) stage = Stage::checking;
    gaveUp = false;
    if (reconnect_) reconnect_->cancel();
    reconnect_.reset();
    update();
    refresh();
}

void HandsFreeAudio::setEnabled(bool enabled) {
    if (options_.defaults) options_.defaults->set(kEnabledKey, enabled);
    isEnabled = enabled;
    if (enabled) {
        retry();
    } else {
        disconnect();
        update();
    }
}

void HandsFreeAudio::connect() {
    auto device = phoneDevice();
    if (!device) {
        gaveUp = true;
        stage = Stage::failed(
            "Phone not found in Bluetooth devices. Remove it in Bluetooth settings and pair "
            "again.");
        return;
    }
    std::string shown = !device->name.empty()      ? device->name
                        : !device->address.empty() ? device->address
                                                   : std::string("phone");
    log_.info("Connecting hands-free to " + shown);
    handsFree = options_.bluetooth->handsFree(*device, weak_from_this());
    stage = Stage::connecting;
    if (handsFree) handsFree->connect();
    expire(options_.connectingTimeout,
           "Your phone refused. Turn on Calls for " + macName() + " in its Bluetooth settings.");
}

std::optional<BluetoothDevice> HandsFreeAudio::phoneDevice() {
    std::vector<BluetoothDevice> paired;
    if (options_.bluetooth) paired = options_.bluetooth->pairedDevices();
    std::string key = kDevicePrefix + phoneId.value_or("");
    auto& defaults = *options_.defaults;
    if (auto stored = defaults.string(key)) {
        for (const auto& device : paired) {
            if (CallAudio::normalizeAddress(device.address) == *stored) return device;
        }
    }
    std::optional<BluetoothDevice> chosen;
    if (*phoneName) {
        for (const auto& device : paired) {
            if (device.name == **phoneName) {
                chosen = device;
                break;
            }
        }
    }
    if (!chosen) {
        const BluetoothDevice* only = nullptr;
        int phones = 0;
        for (const auto& device : paired) {
            if (!device.isPhone()) continue;
            ++phones;
            only = &device;
        }
        if (phones != 1) return std::nullopt;
        chosen = *only;
    }
    if (auto address = CallAudio::normalizeAddress(chosen->address))
        defaults.set(key, *address);
    else
        defaults.remove(key);
    return chosen;
}

void HandsFreeAudio::expire(std::chrono::milliseconds after, std::string text) {
    Stage noted = *stage;
    if (deadline_) deadline_->cancel();
    deadline_ =
        options_.main->postAfter(after, [weak = weak_from_this(), noted, text = std::move(text)] {
            auto self = weak.lock();
            if (!self || *self->stage != noted) return;
            if (noted.kind == Stage::Kind::connecting) {
                self->disconnect();
                self->gaveUp = true;
            }
            self->stage = Stage::failed(text);
        });
}

void HandsFreeAudio::disconnect() {
    if (deadline_) deadline_->cancel();
    deadline_.reset();
    if (reconnect_) reconnect_->cancel();
    reconnect_.reset();
    if (auto device = std::move(handsFree)) {
        handsFree.reset();
        device->disconnect();
    }
    isLinked = false;
    audioOnMac = false;
}

void HandsFreeAudio::linked(bool success) {
    if (deadline_) deadline_->cancel();
    deadline_.reset();
    if (success) {
        log_.info("Hands-free link is up");
        isLinked = true;
        update();
        return;
    }
    disconnect();
    gaveUp = true;
    stage = Stage::failed("Your phone refused. Restart Bluetooth on it and try again.");
}

void HandsFreeAudio::unlinked() {
    log_.info("Hands-free link closed");
    bool wasLinked = isLinked;
    disconnect();
    update();
    if (wasLinked && *isEnabled) {
        reconnect_ = options_.main->postAfter(options_.reconnectDelay, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->retry();
        });
    }
}

void HandsFreeAudio::onMain(std::function<void(HandsFreeAudio&)> job) {
    options_.main->post([weak = weak_from_this(), job = std::move(job)] {
        if (auto self = weak.lock()) job(*self);
    });
}

void HandsFreeAudio::handsFreeConnected(std::optional<int> result) {
    onMain([result](HandsFreeAudio& self) { self.linked(succeeded(result)); });
}

void HandsFreeAudio::handsFreeDisconnected() {
    onMain([](HandsFreeAudio& self) { self.unlinked(); });
}

void HandsFreeAudio::handsFreeAudioOpened(std::optional<int> result) {
    onMain([result](HandsFreeAudio& self) { self.audioOnMac = succeeded(result); });
}

void HandsFreeAudio::handsFreeAudioClosed() {
    onMain([](HandsFreeAudio& self) { self.audioOnMac = false; });
}

}  // namespace pontil

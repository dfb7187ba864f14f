#include "Pontil/media/MediaPlugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <random>
#include <set>
#include <system_error>

#include "PontilKit/link/Device.h"
#include "PontilKit/messages/PhoneNotification.h"

namespace pontil {

namespace {

constexpr std::string_view kArtPrefix = "pontil://art/";

bool isHexKey(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// A part file of its own for one transfer, so two answers for one address
// never write into each other's file. -1 when none could be made.
int openPartFile(const std::filesystem::path& final, std::filesystem::path& part) {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string tag;
        for (int i = 0; i < 16; ++i) tag += digits[random() & 15];
        part = final;
        part += "." + tag + ".part";
        int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

MediaPlugin::MediaPlugin(std::filesystem::path artFolder, MillisClock clock)
    : artFolder_(std::move(artFolder)), clock_(std::move(clock)) {
    std::error_code ignored;
    std::filesystem::create_directories(artFolder_, ignored);
}

const PacketTypeSet& MediaPlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::mpris)};
    return types;
}

void MediaPlugin::onPaired(const std::shared_ptr<Device>& device) {
    device->send(MediaRequest::playerList().toPacket());
}

void MediaPlugin::onFeaturesChanged(const std::shared_ptr<Device>& device) {
    device->send(MediaRequest::playerList().toPacket());
}

void MediaPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    if (auto names = Media::playerList(packet)) {
        updateList(*names, from);
    } else if (auto url = Media::albumArtUrl(packet)) {
        receiveArt(packet, *url, from);
    } else if (auto player = MediaPlayer::fromPacket(packet)) {
        update(*player, from);
    }
}

std::filesystem::path MediaPlugin::artFile(const std::string& url) const {
    std::string_view view(url);
    std::string key;
    if (view.starts_with(kArtPrefix) && isHexKey(view.substr(kArtPrefix.size())))
        key = std::string(view.substr(kArtPrefix.size()));
    else
        key = PhoneNotification::iconHashOf(view);
    return artFolder_ / (key + ".jpg");
}

void MediaPlugin::updateList(const std::vector<std::string>& names,
                             const std::shared_ptr<Device>& device) {
    std::set<std::string> known;
    {
        std::lock_guard guard(lock);
        auto& mine = players[device->id()];
        std::set<std::string> wanted(names.begin(), names.end());
        std::erase_if(mine, [&](const auto& entry) { return !wanted.contains(entry.first); });
        for (const auto& [name, _] : mine) known.insert(name);
    }
    for (const auto& name : names) {
        // The device reports changes of players it already listed by itself.
        if (known.insert(name).second) device->send(MediaRequest::nowPlaying(name).toPacket());
    }
    changed();
}

void MediaPlugin::update(const MediaPlayer& player, const std::shared_ptr<Device>& device) {
    std::optional<std::filesystem::path> art;
    if (player.albumArtUrl) {
        auto file = artFile(*player.albumArtUrl);
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) art = file;
    }
    {
        std::lock_guard guard(lock);
        players[device->id()][player.name] = NowPlaying{player, clock_(), art};
    }
    // Asked again with every state until the picture is here.
    if (player.albumArtUrl && !art)
        device->send(MediaRequest::albumArt(player.name, *player.albumArtUrl).toPacket());
    changed();
}

void MediaPlugin::receiveArt(const NetworkPacket& packet, const std::string& url,
                             const std::shared_ptr<Device>& device) {
    if (packet.payloadSize && *packet.payloadSize > kMaxArtBytes) return;
    auto final = artFile(url);
    std::filesystem::path part;
    int fd = openPartFile(final, part);
    if (fd < 0) return;
    auto done = [weak = weak_from_this(), fd, part, final, url,
                 id = device->id()](Result<void> outcome) {
        ::close(fd);
        std::error_code ignored;
        if (!outcome) {
            std::filesystem::remove(part, ignored);
            return;
        }
        // rename() replaces the old picture in one step.
        std::filesystem::rename(part, final, ignored);
        if (ignored) {
            std::filesystem::remove(part, ignored);
            return;
        }
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard guard(self->lock);
            auto found = self->players.find(id);
            if (found != self->players.end())
                for (auto& [_, now] : found->second)
                    if (now.player.albumArtUrl == url) now.artwork = final;
        }
        self->changed();
    };
    try {
        device->receivePayload(packet, fd, nullptr, std::move(done));
    } catch (const ProtocolError&) {
        ::close(fd);
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
    }
}

void MediaPlugin::changed() const {
    if (onChange) onChange();
}

std::optional<NowPlaying> MediaPlugin::nowPlaying(const std::string& deviceId) const {
    std::vector<NowPlaying> all;
    {
        std::lock_guard guard(lock);
        auto found = players.find(deviceId);
        if (found == players.end()) return std::nullopt;
        for (const auto& [_, now] : found->second) all.push_back(now);
    }
    std::optional<NowPlaying> shown;
    for (const auto& now : all) {
        if (now.player.title.empty()) continue;
        if (now.player.isPlaying) return now;
        if (!shown || now.receivedAt > shown->receivedAt) shown = now;
    }
    return shown;
}

void MediaPlugin::forget(const std::string& deviceId) {
    std::lock_guard guard(lock);
    players.erase(deviceId);
}

}  // namespace pontil

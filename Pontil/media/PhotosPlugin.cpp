#include "Pontil/media/PhotosPlugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/base/SafeName.h"
#include "PontilKit/link/Device.h"

namespace pontil {

namespace {

// A fresh file beside `final`, made only by this call, so two transfers of
// one photo never write into one file and a failure removes only its own.
int openPhotoPart(const std::filesystem::path& final, std::filesystem::path& part) {
    static constexpr char hex[] = "0123456789abcdef";
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string tag;
        for (int i = 0; i < 16; ++i) tag += hex[random() & 15];
        part = final.parent_path() / ("." + final.filename().string() + "." + tag + ".part");
        int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

PhotosPlugin::PhotosPlugin(std::filesystem::path cache) : cache_(std::move(cache)) {
    std::error_code ignored;
    std::filesystem::remove_all(cache_, ignored);
    // The temporary folder the intents share stays private too.
    (void)makePrivateFolder(cache_);
}

const PacketTypeSet& PhotosPlugin::incoming() const {
    static const auto& types =
        *new PacketTypeSet{std::string(PacketType::photos), std::string(PacketType::photosFile)};
    return types;
}

std::filesystem::path PhotosPlugin::fileOf(int64_t photoId, const std::string& phoneName) const {
    return cache_ / std::to_string(photoId) / SafeName::fileName(phoneName);
}

void PhotosPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    if (auto page = Photos::page(packet)) {
        if (onPage) onPage(*page, from->id());
        return;
    }
    if (auto file = Photos::file(packet)) receive(*file, packet, from);
}

void PhotosPlugin::receive(const Photos::File& file, const NetworkPacket& packet,
                           const std::shared_ptr<Device>& device) {
    const auto final = fileOf(file.id, file.name);
    const std::string deviceId = device->id();
    auto failed = [&] {
        if (onPreview) onPreview(file.id, std::nullopt, deviceId);
    };
    if (!makePrivateFolder(final.parent_path())) return failed();
    std::filesystem::path part;
    int fd = openPhotoPart(final, part);
    if (fd < 0) return failed();
    auto done = [weak = weak_from_this(), fd, part, final, id = file.id,
                 deviceId](Result<void> outcome) {
        ::close(fd);
        std::error_code renamed, ignored;
        // rename() puts a whole file in place in one step; the later of two
        // transfers of one photo wins.
        if (outcome) std::filesystem::rename(part, final, renamed);
        const bool stored = outcome && !renamed;
        if (!stored) std::filesystem::remove(part, ignored);
        auto self = weak.lock();
        if (!self || !self->onPreview) return;
        if (stored)
            self->onPreview(id, final, deviceId);
        else
            self->onPreview(id, std::nullopt, deviceId);
    };
    try {
        device->receivePayload(packet, fd, nullptr, std::move(done));
    } catch (const ProtocolError&) {
        ::close(fd);
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        failed();
    }
}

}  // namespace pontil

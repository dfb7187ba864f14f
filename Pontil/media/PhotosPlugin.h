#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/Photos.h"

namespace pontil {

// The phone's photo library as it arrives: pages of the list are handed on
// unchanged, and every photo file (always a preview: full-size photos come
// as ordinary shares into Downloads) is received into its own folder of the
// cache, "<cache>/<photo id>/<safe name>". The plugin sends nothing; the
// store's requests go out through the core.
//
// Packets come on link threads and `onPage` is called there; `onPreview`
// runs on a payload thread when a transfer ends, or on the link thread when
// the file fails before its transfer starts. Its only state is the two
// callbacks, set before packets flow, so it takes no lock. Owned by a
// shared_ptr: transfer completions hold it weakly.
class PhotosPlugin : public Plugin, public std::enable_shared_from_this<PhotosPlugin> {
  public:
    // Empties `cache` (files of an earlier run never reach the store) and
    // makes it again, private to the user.
    explicit PhotosPlugin(std::filesystem::path cache);

    const PacketTypeSet& incoming() const override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

    const std::filesystem::path& cache() const { return cache_; }
    // Where a file of the photo is kept.
    std::filesystem::path fileOf(int64_t photoId, const std::string& phoneName) const;

    // A page of the library and the phone's device id.
    std::function<void(const Photos::Page&, const std::string&)> onPage;
    // Once for every photo file announced: its id, the received file or
    // none when it could not be received, and the phone's device id.
    std::function<void(int64_t, const std::optional<std::filesystem::path>&, const std::string&)>
        onPreview;

  private:
    void receive(const Photos::File& file, const NetworkPacket& packet,
                 const std::shared_ptr<Device>& device);

    const std::filesystem::path cache_;
};

}  // namespace pontil

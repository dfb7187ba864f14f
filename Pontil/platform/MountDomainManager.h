#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/platform/DomainManager.h"

namespace pontil {

// The Linux form of the domain manager: one mount point per phone for the
// phone-storage file system, and a registry of the domains in
// "domains.json" (0600, replaced atomically) so that a later run can prune
// what an earlier one added.
//
// A mount point is named by the device id alone, checked to be 32 to 38
// letters, digits or "_", inside "Phones", a private 0700 folder of ours; the
// phone's name is a label in the registry, never a path component. Adding a
// domain starts the file system on its mount point, holding the write end of
// a control pipe: a byte asks it to look for changes (signal), closing it
// unmounts, so a crashed app leaves no mount. Removing a domain closes the
// pipe, then unmounts whatever is still mounted there (fusermount3 -u)
// before its folder and entry go.
//
// With a bookmarks file (GTK's, which file managers list as places), each
// domain's mount point stands there under the phone's name while the domain
// is registered, so the user finds the phone by name rather than by its id;
// the user's other lines stay as they are. A bookmarks file that is a link
// is written through to the file it names; one that is there but cannot be
// read whole is left alone.
//
// Threads: the main thread; one lock keeps the registry file consistent
// should another thread call in.
class MountDomainManager final : public DomainManager {
  public:
    // Runs a program with its arguments (never a shell); true when it exited 0.
    using Runner = std::function<bool(const std::vector<std::string>&)>;

    // `folder` is the phone-files folder ("Pontil/Files"), which holds the
    // registry and the mount points. `program` is the file system
    // (pontil-files), started for each added domain with the device id and
    // the mount point; none mounts nothing. `bookmarks` is the bookmarks
    // file to keep the phones in; none keeps none.
    explicit MountDomainManager(std::filesystem::path folder, Runner run = spawnAndWait,
                                std::filesystem::path program = {},
                                std::filesystem::path bookmarks = {});
    ~MountDomainManager() override;

    Result<void> add(const Domain& domain) override;
    Result<void> remove(const std::string& id) override;
    Result<std::vector<Domain>> list() override;
    bool signal(const std::string& id) override;
    std::optional<std::filesystem::path> rootLocation(const std::string& id) override;

    // Whether an id may name a mount point.
    static bool isValidId(const std::string& id);
    // Whether something is mounted at `path` (it sits on another file system
    // than its parent folder).
    static bool isMountPoint(const std::filesystem::path& path);
    static bool spawnAndWait(const std::vector<std::string>& arguments);

    std::filesystem::path registryFile() const { return folder_ / "domains.json"; }
    // By the folder's real path, links and a checked folder's descriptor
    // name resolved: the file system (another process), fusermount3 and the
    // file managers get it.
    std::filesystem::path mounts() const { return mounts_; }

  private:
    Result<std::vector<Domain>> load() const;
    Result<void> save(const std::vector<Domain>& domains) const;
    Result<std::filesystem::path> makeMountPoint(const std::string& id) const;

    // Puts `point` in the bookmarks file under `name`, or takes it out when
    // `name` is none; under lock_. A failure only costs the bookmark.
    void bookmark(const std::filesystem::path& point, std::optional<std::string> name) const;
    // Starts the file system for `id` unless it runs; under lock_.
    void launch(const std::string& id, const std::filesystem::path& point);
    // Closes its control pipe (it unmounts and exits) and waits a little.
    void stop(const std::string& id);

    struct Child {
        pid_t pid = -1;
        int control = -1;  // write end; the process reads the other
    };

    const std::filesystem::path folder_;
    std::filesystem::path mounts_;
    const Runner run_;
    const std::filesystem::path program_;
    const std::filesystem::path bookmarks_;
    std::mutex lock_;
    std::map<std::string, Child> children_;
};

}  // namespace pontil

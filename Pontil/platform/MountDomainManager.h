#pragma once

#include <filesystem>
#include <functional>
#include <mutex>

#include "Pontil/platform/DomainManager.h"

namespace pontil {

// The Linux form of the domain manager: one mount point per phone for the
// phone-storage file system, and a registry of the domains in
// "domains.json" (0600, replaced atomically) so that a later run can prune
// what an earlier one added.
//
// A mount point is named by the device id alone, checked to be 32 to 38
// letters, digits or "_", inside "Phones", a private 0700 folder of ours; the
// phone's name is a label in the registry, never a path component. Removing
// a domain unmounts whatever is mounted there (fusermount3 -u) before its
// folder and entry go. Signalling has nothing to tell until the file system
// runs; it only answers whether the domain exists.
//
// Threads: the main thread; one lock keeps the registry file consistent
// should another thread call in.
class MountDomainManager final : public DomainManager {
  public:
    // Runs a program with its arguments (never a shell); true when it exited 0.
    using Runner = std::function<bool(const std::vector<std::string>&)>;

    // `folder` is the phone-files folder ("Pontil/Files"), which holds the
    // registry and the mount points.
    explicit MountDomainManager(std::filesystem::path folder, Runner run = spawnAndWait);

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
    std::filesystem::path mounts() const { return folder_ / "Phones"; }

  private:
    Result<std::vector<Domain>> load() const;
    Result<void> save(const std::vector<Domain>& domains) const;
    Result<std::filesystem::path> makeMountPoint(const std::string& id) const;

    const std::filesystem::path folder_;
    const Runner run_;
    std::mutex lock_;
};

}  // namespace pontil

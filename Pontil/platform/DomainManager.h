#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PontilKit/base/Result.h"

namespace pontil {

// The places where phones' storage shows in the file manager, one domain per
// phone, known by the phone's device id and labelled with its name. Domains
// stay registered across runs until removed.
//
// Threads: called on the main thread only; every operation returns once done.
class DomainManager {
  public:
    struct Domain {
        std::string id;    // the phone's device id
        std::string name;  // a label only

        friend bool operator==(const Domain&, const Domain&) = default;
    };

    virtual ~DomainManager() = default;

    // Registers the domain, or relabels the one with its id.
    virtual Result<void> add(const Domain& domain) = 0;
    // Unregisters the domain with that id; an unknown id is no error.
    virtual Result<void> remove(const std::string& id) = 0;
    // Every registered domain.
    virtual Result<std::vector<Domain>> list() = 0;
    // Asks the file system to read the domain's working set again; false when
    // no such domain is registered.
    virtual bool signal(const std::string& id) = 0;
    // Where the domain's root shows; nothing for an unknown id.
    virtual std::optional<std::filesystem::path> rootLocation(const std::string& id) = 0;
};

}  // namespace pontil

#pragma once

#include <algorithm>
#include <map>
#include <set>

#include "Pontil/platform/DomainManager.h"

namespace pontil {

// Domains in memory, each operation recorded in order ("add id", "remove id",
// "signal id"); adding an id in `refuse` fails, and so does listing while
// `listFails` is set. Roots lie under "/phones".
class FakeDomainManager final : public DomainManager {
  public:
    Result<void> add(const Domain& domain) override {
        calls.push_back("add " + domain.id);
        if (refuse.contains(domain.id)) return Unexpected(ProtocolError("refused"));
        domains[domain.id] = domain.name;
        return {};
    }
    Result<void> remove(const std::string& id) override {
        calls.push_back("remove " + id);
        if (refuse.contains(id)) return Unexpected(ProtocolError("refused"));
        domains.erase(id);
        return {};
    }
    Result<std::vector<Domain>> list() override {
        if (listFails) return Unexpected(ProtocolError("no list"));
        std::vector<Domain> out;
        for (const auto& [id, name] : domains) out.push_back({id, name});
        return out;
    }
    bool signal(const std::string& id) override {
        calls.push_back("signal " + id);
        return domains.contains(id);
    }
    std::optional<std::filesystem::path> rootLocation(const std::string& id) override {
        if (!domains.contains(id)) return std::nullopt;
        return std::filesystem::path("/phones") / id;
    }

    std::map<std::string, std::string> domains;  // id to name
    std::set<std::string> refuse;
    bool listFails = false;
    std::vector<std::string> calls;
};

}  // namespace pontil

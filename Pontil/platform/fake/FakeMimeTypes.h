#pragma once

#include <map>
#include <string>
#include <vector>

#include "Pontil/platform/MimeTypes.h"
#include "PontilKit/base/TextTools.h"

namespace pontil {

// A database of a few lower-case extensions, each with its type chain.
class FakeMimeTypes final : public MimeTypes {
  public:
    explicit FakeMimeTypes(std::map<std::string, std::vector<std::string>> types)
        : types_(std::move(types)) {}

    std::vector<std::string> forExtension(std::string_view extension) const override {
        auto found = types_.find(text::asciiLowercased(extension));
        return found == types_.end() ? std::vector<std::string>{} : found->second;
    }

  private:
    std::map<std::string, std::vector<std::string>> types_;
};

}  // namespace pontil

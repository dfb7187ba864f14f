#include "Pontil/core/AppUpdater.h"

namespace pontil {

AppUpdater::AppUpdater(std::string buildVersion)
    : version_(buildVersion.empty() ? "dev" : std::move(buildVersion)) {}

std::string AppUpdater::builtVersion() {
#ifdef PONTIL_VERSION_TEXT
    return PONTIL_VERSION_TEXT;
#else
    return {};
#endif
}

}  // namespace pontil

#include "PontilKit/base/DeviceType.h"

namespace pontil {

std::string_view DeviceType::rawValue() const {
    switch (v_) {
        case desktop:
            return "desktop";
        case laptop:
            return "laptop";
        case phone:
            return "phone";
        case tablet:
            return "tablet";
        case tv:
            return "tv";
    }
    return "desktop";
}

std::optional<DeviceType> DeviceType::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (DeviceType(v).rawValue() == raw) return DeviceType(v);
    return std::nullopt;
}

}  // namespace pontil

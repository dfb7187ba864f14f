#include "Pontil/core/SettingsPresenter.h"

namespace pontil::SettingsPresenter {

namespace {

struct SectionInfo {
    SettingsSection section;
    std::string_view raw;
    std::string_view title;
    std::string_view icon;
};

constexpr SectionInfo kSections[] = {
    {SettingsSection::general, "general", "General", "settings"},
    {SettingsSection::notifications, "notifications", "Notifications", "bell"},
    {SettingsSection::sharing, "sharing", "Sharing", "send"},
    {SettingsSection::devices, "devices", "Devices", "smartphone"},
    {SettingsSection::about, "about", "About", "badge-check"},
};

const SectionInfo& info(SettingsSection section) {
    return kSections[static_cast<size_t>(section)];
}

}  // namespace

const std::vector<SettingsSection>& sections() {
    static const std::vector<SettingsSection> all{
        SettingsSection::general, SettingsSection::notifications, SettingsSection::sharing,
        SettingsSection::devices, SettingsSection::about};
    return all;
}

std::string_view rawValue(SettingsSection section) {
    return info(section).raw;
}

std::string_view title(SettingsSection section) {
    return info(section).title;
}

std::string_view icon(SettingsSection section) {
    return info(section).icon;
}

std::optional<SettingsSection> fromRawValue(std::string_view raw) {
    for (const auto& entry : kSections)
        if (entry.raw == raw) return entry.section;
    return std::nullopt;
}

SettingsSection storedSection(const Defaults& defaults) {
    auto raw = defaults.string(kSectionKey);
    auto section = raw ? fromRawValue(*raw) : std::nullopt;
    return section.value_or(SettingsSection::general);
}

void choose(Defaults& defaults, SettingsSection section) {
    defaults.set(kSectionKey, JSONValue(std::string(rawValue(section))));
}

std::string_view settingsIcon(DeviceType type) {
    if (type.isPhone()) return "smartphone";
    if (type == DeviceType::tv) return "tv";
    return "laptop";
}

std::string_view kindName(DeviceType type) {
    if (type.isPhone()) return "Phone";
    if (type == DeviceType::tv) return "TV";
    return "Computer";
}

double shortcutOpacity(bool usesShortcuts) {
    return usesShortcuts ? 1.0 : kDimmedOpacity;
}

std::vector<DeviceRow> deviceRows(const std::vector<DeviceState>& devices) {
    std::vector<DeviceRow> rows;
    for (const auto& device : devices) {
        if (device.pairState != PairState::paired) continue;
        // Keyed on the first row's id, as the list is identified by ids.
        bool divider = !rows.empty() && device.id != rows.front().id;
        rows.push_back({device.id, device.name, std::string(settingsIcon(device.type)),
                        std::string(kindName(device.type)), divider});
    }
    return rows;
}

std::vector<Choice> pontDropChoices(PontDrop::Receiving current) {
    std::vector<Choice> choices;
    for (auto mode : PontDrop::Receiving::allCases) {
        std::string title = mode == PontDrop::Receiving::off ? "Paired devices only"
                            : mode == PontDrop::Receiving::everyoneFor10Minutes
                                ? "Everyone for 10 minutes"
                                : "Everyone";
        choices.push_back({std::string(PontDrop::Receiving(mode).rawValue()), std::move(title),
                           mode == current, !choices.empty()});
    }
    return choices;
}

}  // namespace pontil::SettingsPresenter

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Pontil/core/DeviceState.h"
#include "PontilKit/base/Defaults.h"
#include "PontilKit/messages/PontDrop.h"

namespace pontil {

// The settings window's sections, in sidebar order, each with its stored
// raw value, title and Lucide icon name.
enum class SettingsSection { general, notifications, sharing, devices, about };

// What the settings window decides, apart from drawing: which section
// shows, and each pane's rows. Pure functions over values; any thread.
namespace SettingsPresenter {

inline constexpr std::string_view kSectionKey = "settingsSection";
// The opacity of the shortcut lines while the shortcuts are off.
inline constexpr double kDimmedOpacity = 0.45;
// A divider's leading inset between two icon rows and between two choices.
inline constexpr int kRowInset = 56;
inline constexpr int kChoiceInset = 14;

const std::vector<SettingsSection>& sections();
std::string_view rawValue(SettingsSection section);
std::string_view title(SettingsSection section);
std::string_view icon(SettingsSection section);
// Exact match of a raw value.
std::optional<SettingsSection> fromRawValue(std::string_view raw);

// The stored section; General when the key is absent or holds anything
// else. Reading never writes.
SettingsSection storedSection(const Defaults& defaults);
// Stores the chosen section, the one already shown too.
void choose(Defaults& defaults, SettingsSection section);

std::string_view settingsIcon(DeviceType type);
std::string_view kindName(DeviceType type);

double shortcutOpacity(bool usesShortcuts);

struct DeviceRow {
    std::string id;
    std::string name;
    std::string icon;
    std::string kind;
    // Every row but the first paired device's starts with a divider.
    bool dividerBefore = false;
};
// The connected devices that are paired, in the list's order.
std::vector<DeviceRow> deviceRows(const std::vector<DeviceState>& devices);

struct Choice {
    std::string raw;
    std::string title;
    bool selected = false;
    bool dividerBefore = false;
};
std::vector<Choice> pontDropChoices(PontDrop::Receiving current);

}  // namespace SettingsPresenter

}  // namespace pontil

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pontil {

// What the desktop widget shows: the user's phones with their last charge,
// in display order. The application writes it as "snapshot.json" in its
// folder; the widget program only reads that file, so the file is the whole
// contract between the two. A value; any thread.
struct WidgetSnapshot {
    struct Phone {
        std::string id;
        std::string name;
        bool isTablet = false;
        // Percent; none before the phone's first battery report.
        std::optional<int64_t> charge;
        bool isCharging = false;
        bool isLow = false;
        bool isConnected = true;

        friend bool operator==(const Phone&, const Phone&) = default;
    };

    std::vector<Phone> phones;

    friend bool operator==(const WidgetSnapshot&, const WidgetSnapshot&) = default;

    // "Widget" inside the application's data folder.
    static std::filesystem::path folder(const std::filesystem::path& applicationSupport);
    static std::filesystem::path file(const std::filesystem::path& applicationSupport);

    // Compact JSON; "charge" only when known.
    std::string encoded() const;
    // Every key but "charge" is required; anything unreadable gives none.
    static std::optional<WidgetSnapshot> decode(std::string_view text);

    // Creates the folder and replaces the file atomically, so the widget
    // reads the old or the new list, never a torn one. Throws on any
    // failure.
    void save(const std::filesystem::path& applicationSupport) const;
    // Never fails: a missing or unreadable file is the empty snapshot.
    static WidgetSnapshot load(const std::filesystem::path& applicationSupport);

    // Three sample phones for the widget's gallery and placeholder: one
    // charging, one ordinary tablet, one low and out of reach. Defined in the
    // widget program only.
    static const WidgetSnapshot& preview();
};

}  // namespace pontil

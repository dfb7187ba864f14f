#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PontilKit/base/JSONValue.h"

namespace pontil {

// One button a notification of a category offers.
struct NotificationButton {
    enum class Kind { plain, destructive, textInput };
    std::string id;
    std::string title;
    Kind kind = Kind::plain;
    // Text-input buttons only: the send button's title and the field's
    // placeholder.
    std::string sendTitle{};
    std::string placeholder{};

    friend bool operator==(const NotificationButton&, const NotificationButton&) = default;
};

// A named set of buttons that notifications refer to by id.
struct NotificationCategory {
    std::string id;
    std::vector<NotificationButton> buttons;
    // Whether closing a notification of this category by hand is reported
    // as the dismiss action; otherwise closing reports nothing.
    bool reportsDismiss = false;

    friend bool operator==(const NotificationCategory&, const NotificationCategory&) = default;
};

// How strongly a notification asks for attention.
enum class NotificationLevel {
    // In the list only: no banner, no sound.
    passive,
    active,
    // Shown even when the desktop holds back others.
    timeSensitive,
};

struct NotificationContent {
    std::string title;
    std::string subtitle;
    std::string body;
    std::string category;
    // Comes back unchanged with every response to the notification.
    JSONObject userInfo;
    std::string thread;
    NotificationLevel level = NotificationLevel::active;
    bool sound = true;
    // An image shown with the notification; the centre does not take the
    // file away, it only reads it.
    std::optional<std::filesystem::path> image{};

    friend bool operator==(const NotificationContent&, const NotificationContent&) = default;
};

// What the user did with a notification.
struct NotificationResponse {
    // A click on the notification itself.
    static constexpr const char* kDefaultAction = "default";
    // Closing it by hand (only for categories that report it).
    static constexpr const char* kDismissAction = "dismiss";

    std::string request;
    // A button's id, or one of the two above.
    std::string action;
    JSONObject userInfo;
    // What the user typed into a text-input button.
    std::optional<std::string> text{};
};

// The desktop's notification centre. Requests are named by the caller: a
// request added under a name already shown takes that notification's
// place. Any thread; every call returns at once, and the centre reports
// responses on a thread of its own choosing (the program's main thread).
class Notifications {
  public:
    virtual ~Notifications() = default;
    // Replaces every category known so far with these.
    virtual void setCategories(const std::vector<NotificationCategory>& categories) = 0;
    virtual void add(const std::string& request, const NotificationContent& content) = 0;
    // Withdraws the notification, shown or still on its way; an unknown
    // name does nothing.
    virtual void remove(const std::string& request) = 0;
    // Where responses go; set once before the first notification. The
    // responder says whether it took the response: one it did not take
    // (it came too soon) opens nothing of the centre's own either.
    using Responder = std::function<bool(const NotificationResponse&)>;
    virtual void setResponder(Responder responder) = 0;
    // Told each request's name once the server has put it on screen, on the
    // thread responses come on; a centre that cannot tell never calls it.
    virtual void setShownListener(std::function<void(const std::string& request)>) {}
};

}  // namespace pontil

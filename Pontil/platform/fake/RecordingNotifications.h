#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/platform/Notifications.h"

namespace pontil {

// A notification centre that shows nothing and remembers everything: each
// category registration, each added request (in order) and what is shown
// now under each name. `respond` plays the user. Any thread.
class RecordingNotifications final : public Notifications {
  public:
    struct Added {
        std::string request;
        NotificationContent content;
    };

    void setCategories(const std::vector<NotificationCategory>& categories) override {
        std::lock_guard guard(lock_);
        registrations_.push_back(categories);
    }
    void add(const std::string& request, const NotificationContent& content) override {
        std::lock_guard guard(lock_);
        added_.push_back({request, content});
        shown_[request] = content;
    }
    void remove(const std::string& request) override {
        std::lock_guard guard(lock_);
        removed_.push_back(request);
        shown_.erase(request);
    }
    void setResponder(Responder responder) override {
        std::lock_guard guard(lock_);
        responder_ = std::move(responder);
    }

    void setShownListener(std::function<void(const std::string&)> listener) override {
        std::lock_guard guard(lock_);
        shownListener_ = std::move(listener);
    }
    // The server puts the request on screen.
    void putOnScreen(const std::string& request) {
        std::function<void(const std::string&)> listener;
        {
            std::lock_guard guard(lock_);
            listener = shownListener_;
        }
        if (listener) listener(request);
    }

    // The user answers the request shown under that name with the action
    // (and typed text); false when nothing is shown under it.
    bool respond(const std::string& request, const std::string& action,
                 std::optional<std::string> text = std::nullopt) {
        Responder responder;
        NotificationResponse response;
        {
            std::lock_guard guard(lock_);
            auto shown = shown_.find(request);
            if (shown == shown_.end() || !responder_) return false;
            response = {request, action, shown->second.userInfo, std::move(text)};
            responder = responder_;
        }
        responder(response);
        return true;
    }

    std::vector<std::vector<NotificationCategory>> registrations() const {
        std::lock_guard guard(lock_);
        return registrations_;
    }
    // The category with that id in the latest registration.
    std::optional<NotificationCategory> category(const std::string& id) const {
        std::lock_guard guard(lock_);
        if (registrations_.empty()) return std::nullopt;
        for (const auto& category : registrations_.back())
            if (category.id == id) return category;
        return std::nullopt;
    }
    std::vector<Added> added() const {
        std::lock_guard guard(lock_);
        return added_;
    }
    std::vector<std::string> removed() const {
        std::lock_guard guard(lock_);
        return removed_;
    }
    std::optional<NotificationContent> shown(const std::string& request) const {
        std::lock_guard guard(lock_);
        auto found = shown_.find(request);
        if (found == shown_.end()) return std::nullopt;
        return found->second;
    }
    std::map<std::string, NotificationContent> allShown() const {
        std::lock_guard guard(lock_);
        return shown_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::vector<NotificationCategory>> registrations_;
    std::vector<Added> added_;
    std::vector<std::string> removed_;
    std::map<std::string, NotificationContent> shown_;
    Responder responder_;
    std::function<void(const std::string&)> shownListener_;
};

}  // namespace pontil

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "Pontil/platform/Notifications.h"

class QWidget;

namespace pontil {

// The notification centre on the desktop's org.freedesktop.Notifications
// server. A request name maps to the server's id: a new version of a
// request replaces the shown one (replaces_id), a removal closes it, and an
// entry is forgotten once the server reports it closed. Categories become
// the buttons sent with each notification; a click reports "default".
// A close by the user (reason 2) reports the dismiss action for categories
// that ask for it, unless one of the notification's actions came first
// (servers close after a click); closes for any other reason report
// nothing. A text-input button is the server's inline reply where it
// offers one, else a button that opens a small reply window of our own,
// once the responder took the press; a send the responder does not take
// leaves the window open with its text.
// Phone text is escaped where the server reads markup.
//
// Made and used on the main thread's object; the Notifications calls come
// from any thread and run there in order. Responses are reported on the
// main thread.
class DesktopNotifications final : public QObject, public Notifications {
    Q_OBJECT

  public:
    // Over the session bus; none when there is no session bus.
    static std::shared_ptr<DesktopNotifications> forSession();

    explicit DesktopNotifications(QDBusConnection bus);
    ~DesktopNotifications() override;

    void setCategories(const std::vector<NotificationCategory>& categories) override;
    void add(const std::string& request, const NotificationContent& content) override;
    void remove(const std::string& request) override;
    void setResponder(Responder responder) override;
    void setShownListener(std::function<void(const std::string&)> listener) override;

    // The reply window now open, if any (for a look from tests).
    QWidget* replyWindow() const;

    // The desktop entry that names the sending application.
    static constexpr const char* kDesktopEntry = "com.varnholt.pontil";

  private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);
    void replied(uint id, const QString& text);
    void closed(uint id, uint reason);

  private:
    struct Entry {
        uint32_t serverId = 0;
        // A Notify is on its way: later versions and a removal wait for it.
        bool waiting = false;
        std::optional<NotificationContent> next;
        bool removeWhenShown = false;
        // One of its actions was reported: a close that follows is no
        // dismissal.
        bool acted = false;
        NotificationContent content;
    };

    // Main thread only.
    void capabilitiesKnown(const QStringList& capabilities);
    void show(const std::string& request, const NotificationContent& content);
    void notify(const std::string& request);
    void doAdd(const std::string& request, const NotificationContent& content);
    void doRemove(const std::string& request);
    // Whether the responder took it.
    bool report(const std::string& request, const std::string& action,
                std::optional<std::string> text = std::nullopt);
    void openReplyWindow(const std::string& request, const NotificationContent& content,
                         const NotificationButton& button);
    std::optional<NotificationCategory> categoryOf(const NotificationContent& content) const;
    std::string requestOf(uint id) const;

    QDBusConnection bus_;
    bool capabilitiesKnown_ = false;
    std::set<QString> capabilities_;
    // Requests that came before the server's capabilities were known.
    std::deque<std::pair<std::string, NotificationContent>> early_;
    std::map<std::string, NotificationCategory> categories_;
    std::map<std::string, Entry> entries_;
    std::map<uint32_t, std::string> byServerId_;
    QPointer<QWidget> replyWindow_;

    mutable std::mutex responderLock_;
    Responder responder_;
    std::function<void(const std::string&)> shownListener_;
};

}  // namespace pontil

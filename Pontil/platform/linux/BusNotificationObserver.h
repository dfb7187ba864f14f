#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/platform/NotificationObserver.h"

namespace pontil {

// The notification observer on the session bus: a connection of its own
// becomes a monitor of `org.freedesktop.Notifications` (the Notify calls,
// their replies and NotificationClosed) and keeps each open notification as
// a row: the `desktop-entry` hint (else the app name) as the app, the
// summary and the body without markup in the row's binary property list
// ({"req": {"titl", "body"}}), the delivery in seconds since 2001. A
// replacement is a new row in the old one's place. A row is deleted when its
// notification leaves the desktop's list (dismissed or closed by its
// program, not when its bubble merely expired), and the oldest go beyond
// kMaxRows; the rows of an earlier run go when watching starts, since their
// closing went unseen. The
// database is `$XDG_RUNTIME_DIR/Pontil/notifications.db` (folder 0700, file
// 0600); it is removed while there is no bus or monitoring is refused. Only
// a folder of the user's alone holds it, and only a file of the user's with
// no other name is written or removed: whatever else stands there (another
// user's folder in a runtime folder anyone may write in, a link) is never
// opened, and a file at the name that is not such a file is replaced.
//
// The monitor runs on a thread of its own ("notification-bus"), sleeping on
// the connection; each write is a short transaction. watch() and the
// destructor from any thread.
class BusNotificationObserver : public NotificationObserver {
  public:
    // Rows kept at most: as many as the notification share reads.
    static constexpr int64_t kMaxRows = 100;

    // `busAddress`: the session bus to watch ("" the one the environment
    // names).
    explicit BusNotificationObserver(std::filesystem::path database, std::string busAddress = {});
    ~BusNotificationObserver() override;

    // The desktop's observer, already watching; its database in
    // standardDatabase(cache).
    static std::shared_ptr<BusNotificationObserver> forSession(
        const std::optional<std::filesystem::path>& cache);
    // The database's place: in $XDG_RUNTIME_DIR when its "Pontil" folder is
    // the user's alone (made when missing), else in `cache`, the program's
    // checked cache folder; with neither, none (an empty path: nothing is
    // watched or kept).
    static std::filesystem::path standardDatabase(
        const std::optional<std::filesystem::path>& cache);

    void watch() override;
    std::filesystem::path database() const override { return database_; }
    // Whether the monitor is in place and the database ready.
    bool watching() const;

    // A notification's body as plain text: tags dropped, entities decoded.
    static std::string plainText(const std::string& markup);

  private:
    struct Watch;
    void stop();

    const std::filesystem::path database_;
    const std::string address_;
    mutable std::mutex lock_;
    std::shared_ptr<Watch> watch_;
};

}  // namespace pontil

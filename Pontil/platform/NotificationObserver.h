#pragma once

#include <filesystem>

namespace pontil {

// Watches the notifications the desktop shows and keeps the open ones in a
// notification database (the `app` and `record` tables, each record's texts
// in a property list), which the notification share reads. While it cannot
// watch, the database is absent, so a reader finds nothing. Any thread.
class NotificationObserver {
  public:
    virtual ~NotificationObserver() = default;
    // Starts watching, or tries again after watching was refused or ended;
    // nothing while it watches.
    virtual void watch() = 0;
    // Where the database lies.
    virtual std::filesystem::path database() const = 0;
};

}  // namespace pontil

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace pontil {

// Reads the newest notifications the desktop delivered from the database the
// desktop's notification observer keeps (the one such database on this
// system), read only, with SQLite. Holds no state and writes nothing; every
// call opens and closes its own connection. Called from one thread at a time
// (the share's queue).
class NotificationCenterStore {
  public:
    // The query, exactly: newest first, the limit bound as its one parameter.
    static constexpr const char* kQuery =
        "SELECT record.rec_id, app.identifier, record.data, record.delivered_date\n"
        "FROM record JOIN app ON app.app_id = record.app_id\n"
        "ORDER BY record.delivered_date DESC LIMIT ?";
    // 2001-01-01 00:00 UTC in seconds since 1970: the dates' origin.
    static constexpr int64_t kReferenceDate = 978307200;
    // Any local program can write a row; blobs beyond this are not decoded.
    static constexpr size_t kMaxDataBytes = 64 * 1024;
    // How long a read waits on a writer's short transaction.
    static constexpr int kBusyWaitMilliseconds = 500;

    struct Record {
        int64_t id = 0;
        std::string bundleId;
        std::string title;
        std::string subtitle;
        std::string body;
        std::chrono::system_clock::time_point delivered;

        friend bool operator==(const Record&, const Record&) = default;
    };
    // The texts of a row's property list.
    struct Request {
        std::string title;
        std::string subtitle;
        std::string body;
    };

    // `observed`: the observer's file, empty when there is none.
    explicit NotificationCenterStore(std::filesystem::path observed);
    virtual ~NotificationCenterStore() = default;

    // The newest records of the observer's file, at most `limit`; nothing
    // when it does not read. An empty list is a readable, empty database.
    virtual std::optional<std::vector<Record>> read(int32_t limit) const;
    // One database file's records, or nothing.
    static std::optional<std::vector<Record>> read(const std::filesystem::path& file,
                                                   int32_t limit);
    // The current row of the query as a record; nothing when it does not decode.
    static std::optional<Record> record(sqlite3_stmt* statement);
    // A row's property list: a dictionary whose "req" dictionary holds
    // "titl", "subt" and "body". Nothing when it is not one (or too large).
    static std::optional<Request> decode(const void* data, size_t size);

  private:
    std::filesystem::path observed_;
};

}  // namespace pontil

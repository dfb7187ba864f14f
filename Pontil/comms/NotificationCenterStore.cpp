#include "Pontil/comms/NotificationCenterStore.h"

#include <plist/plist.h>
#include <sqlite3.h>

#include <cmath>
#include <memory>

namespace pontil {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHolder = std::unique_ptr<void, PlistFree>;

// The string under `key`, or empty when absent or not a string.
std::string plistString(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
    // By pointer and length: the copying getter aborts on a NUL inside the text.
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    return value ? std::string(value, size_t(length)) : std::string();
}

constexpr double kLatestSeconds = 5e9;

}  // namespace

NotificationCenterStore::NotificationCenterStore(std::filesystem::path observed)
    : observed_(std::move(observed)) {}

std::optional<std::vector<NotificationCenterStore::Record>> NotificationCenterStore::read(
    int32_t limit) const {
    if (observed_.empty()) return std::nullopt;
    return read(observed_, limit);
}

std::optional<std::vector<NotificationCenterStore::Record>> NotificationCenterStore::read(
    const std::filesystem::path& file, int32_t limit) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::optional<std::vector<Record>> out;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyWaitMilliseconds);
        if (sqlite3_prepare_v2(db, kQuery, -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(statement, 1, limit);
            std::vector<Record> records;
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
                if (auto r = record(statement)) records.push_back(std::move(*r));
            }
            if (step == SQLITE_DONE) out = std::move(records);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

std::optional<NotificationCenterStore::Record> NotificationCenterStore::record(
    sqlite3_stmt* statement) {
    const unsigned char* identifier = sqlite3_column_text(statement, 1);
    if (!identifier) return std::nullopt;
    const void* data = sqlite3_column_blob(statement, 2);
    if (!data) return std::nullopt;
    const int size = sqlite3_column_bytes(statement, 2);
    auto request = decode(data, size_t(size < 0 ? 0 : size));
    if (!request) return std::nullopt;
    Record out;
    out.id = sqlite3_column_int64(statement, 0);
    out.bundleId = reinterpret_cast<const char*>(identifier);
    out.title = std::move(request->title);
    out.subtitle = std::move(request->subtitle);
    out.body = std::move(request->body);
    double seconds = sqlite3_column_double(statement, 3);
    // Any program may have written the row: keep the date within the clock's range.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLatestSeconds) seconds = 0;
    out.delivered = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(double(kReferenceDate) + seconds)));
    return out;
}

std::optional<NotificationCenterStore::Request> NotificationCenterStore::decode(const void* data,
                                                                                size_t size) {
    if (!data || size == 0 || size > kMaxDataBytes) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(static_cast<const char*>(data), uint32_t(size), &root);
    PlistHolder holder(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    plist_t req = plist_dict_get_item(root, "req");
    if (!req || plist_get_node_type(req) != PLIST_DICT) return std::nullopt;
    return Request{plistString(req, "titl"), plistString(req, "subt"), plistString(req, "body")};
}

}  // namespace pontil

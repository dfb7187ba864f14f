#include "Pontil/platform/linux/BusNotificationObserver.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <poll.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace pontil {

namespace {

constexpr const char* kNotificationsInterface = "org.freedesktop.Notifications";
// 2001-01-01 00:00 UTC in seconds since 1970.
constexpr double kReferenceDate = 978307200.0;
// Notify calls whose reply has not been seen yet, at most.
constexpr size_t kMaxPending = 64;

// NotificationClosed's reason when the bubble merely timed out: the
// notification stays in the desktop's list.
constexpr uint32_t kExpired = 1;

// The texts of one Notify call, and the notification it replaces (0: none).
struct Posted {
    std::string app;
    uint32_t replaces = 0;
    std::string title;
    std::string body;
};

std::string iterString(DBusMessageIter* iter) {
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_STRING) return {};
    const char* value = nullptr;
    dbus_message_iter_get_basic(iter, &value);
    return value ? value : "";
}

// Notify(app_name s, replaces_id u, app_icon s, summary s, body s, actions as,
// hints a{sv}, expire_timeout i): its texts, nothing when malformed.
std::optional<Posted> postedBy(DBusMessage* message) {
    if (std::string(dbus_message_get_signature(message)) != "susssasa{sv}i") return std::nullopt;
    DBusMessageIter iter;
    dbus_message_iter_init(message, &iter);
    Posted out;
    out.app = iterString(&iter);
    dbus_message_iter_next(&iter);
    dbus_message_iter_get_basic(&iter, &out.replaces);
    dbus_message_iter_next(&iter);  // app_icon
    dbus_message_iter_next(&iter);
    out.title = iterString(&iter);
    dbus_message_iter_next(&iter);
    out.body = BusNotificationObserver::plainText(iterString(&iter));
    dbus_message_iter_next(&iter);  // actions
    dbus_message_iter_next(&iter);
    DBusMessageIter hints;
    dbus_message_iter_recurse(&iter, &hints);
    while (dbus_message_iter_get_arg_type(&hints) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry, value;
        dbus_message_iter_recurse(&hints, &entry);
        std::string key = iterString(&entry);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &value);
        if (key == "desktop-entry") {
            std::string entryId = iterString(&value);
            if (!entryId.empty()) out.app = entryId;
        }
        dbus_message_iter_next(&hints);
    }
    return out;
}

std::optional<uint32_t> firstUint(DBusMessage* message) {
    DBusMessageIter iter;
    if (!dbus_message_iter_init(message, &iter)) return std::nullopt;
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_UINT32) return std::nullopt;
    uint32_t value = 0;
    dbus_message_iter_get_basic(&iter, &value);
    return value;
}

// NotificationClosed(id u, reason u): whether the notification left the
// desktop's list, so its row goes. An expired bubble's notification stays;
// any other reason (dismissed, closed by its program, undefined), or none
// given, closes it.
bool leftTheList(DBusMessage* message) {
    DBusMessageIter iter;
    if (!dbus_message_iter_init(message, &iter) || !dbus_message_iter_next(&iter)) return true;
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_UINT32) return true;
    uint32_t reason = 0;
    dbus_message_iter_get_basic(&iter, &reason);
    return reason != kExpired;
}

// The row's property list: {"req": {"titl", "body"}}, binary.
std::string requestBlob(const Posted& posted) {
    plist_t root = plist_new_dict();
    plist_t req = plist_new_dict();
    plist_dict_set_item(req, "titl", plist_new_string(posted.title.c_str()));
    plist_dict_set_item(req, "body", plist_new_string(posted.body.c_str()));
    plist_dict_set_item(root, "req", req);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::string out = bytes ? std::string(bytes, length) : std::string();
    free(bytes);
    plist_free(root);
    return out;
}

// A folder of the user's alone (a folder, the user's, no group or other
// bits), opened without following a link; not valid when it is anything else.
struct Folder {
    explicit Folder(const std::filesystem::path& path) {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat about {};
        if (fd >= 0 && (::fstat(fd, &about) != 0 || !privateFolder(about))) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Folder() {
        if (fd >= 0) ::close(fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    explicit operator bool() const { return fd >= 0; }

    static bool privateFolder(const struct stat& about) {
        return S_ISDIR(about.st_mode) && about.st_uid == ::geteuid() && (about.st_mode & 077) == 0;
    }

    int fd = -1;
};

// A regular file of the user's with no other name.
bool soleFileOfOurs(const struct stat& about) {
    return S_ISREG(about.st_mode) && about.st_uid == ::geteuid() && about.st_nlink == 1;
}

// Whether every descriptor of this process that names a file called `name`
// is the file `about` describes, and there is one: the library opens the
// database by its path, so what it holds is looked at, not what the path
// names now.
bool heldIs(const std::string& name, const struct stat& about) {
    bool found = false;
    std::error_code error;
    for (std::filesystem::directory_iterator at("/proc/self/fd", error), end; !error && at != end;
         at.increment(error)) {
        std::error_code unnamed;
        if (std::filesystem::read_symlink(at->path(), unnamed).filename() != name || unnamed)
            continue;
        struct stat held {};
        if (::stat(at->path().c_str(), &held) != 0) continue;
        if (held.st_dev != about.st_dev || held.st_ino != about.st_ino) return false;
        found = true;
    }
    return found;
}

// The database the monitor writes; one connection, its own thread only.
class Rows {
  public:
    ~Rows() { sqlite3_close(db_); }

    bool open(const std::filesystem::path& file) {
        if (file.empty()) return false;
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path().parent_path(), ignored);
        ::mkdir(file.parent_path().c_str(), 0700);
        Folder folder(file.parent_path());
        if (!folder) return false;
        const std::string name = file.filename().string();
        // Whatever else stands at the name (a link, a FIFO, a second name of
        // another file) is taken away, never opened or written through.
        int fd = ::openat(folder.fd, name.c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        struct stat about {};
        if (fd < 0 || ::fstat(fd, &about) != 0 || !soleFileOfOurs(about)) {
            if (fd >= 0) ::close(fd);
            if (::unlinkat(folder.fd, name.c_str(), 0) != 0 && errno != ENOENT) return false;
            fd = ::openat(folder.fd, name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
            if (fd < 0 || ::fstat(fd, &about) != 0 || !soleFileOfOurs(about)) {
                if (fd >= 0) ::close(fd);
                return false;
            }
        }
        const bool narrowed = (about.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0;
        ::close(fd);
        if (!narrowed) return false;
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                            nullptr) != SQLITE_OK)
            return false;
        // The file the library holds is the one checked.
        if (!heldIs(name, about)) {
            sqlite3_close(db_);
            db_ = nullptr;
            return false;
        }
        sqlite3_busy_timeout(db_, 1000);
        // Record ids start at the time the file was made, so a database made
        // again later never gives an earlier id to another notification.
        const std::string seed =
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count());
        return exec(
                   "CREATE TABLE IF NOT EXISTS app (app_id INTEGER PRIMARY KEY, "
                   "identifier TEXT NOT NULL UNIQUE)") &&
               exec(
                   "CREATE TABLE IF NOT EXISTS record (rec_id INTEGER PRIMARY KEY "
                   "AUTOINCREMENT, app_id INTEGER NOT NULL, data BLOB, delivered_date REAL, "
                   "notification_id INTEGER)") &&
               exec("INSERT INTO sqlite_sequence (name, seq) SELECT 'record', " + seed +
                    " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'record')") &&
               exec("DELETE FROM record");
    }

    void add(uint32_t notificationId, const Posted& posted) {
        const double delivered =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count() -
            kReferenceDate;
        const std::string blob = requestBlob(posted);
        exec("BEGIN IMMEDIATE");
        run("INSERT OR IGNORE INTO app (identifier) VALUES (?1)",
            [&](sqlite3_stmt* s) { bindText(s, 1, posted.app); });
        // A replacement takes the old one's place, whether the server kept
        // its id or, the old one no longer shown, gave a new one.
        run("DELETE FROM record WHERE notification_id IN (?1, ?2)", [&](sqlite3_stmt* s) {
            sqlite3_bind_int64(s, 1, notificationId);
            sqlite3_bind_int64(s, 2, posted.replaces ? posted.replaces : notificationId);
        });
        run("INSERT INTO record (app_id, data, delivered_date, notification_id) SELECT app_id, "
            "?2, ?3, ?4 FROM app WHERE identifier = ?1",
            [&](sqlite3_stmt* s) {
                bindText(s, 1, posted.app);
                sqlite3_bind_blob(s, 2, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
                sqlite3_bind_double(s, 3, delivered);
                sqlite3_bind_int64(s, 4, notificationId);
            });
        // Expired ones stay until their program or the user closes them:
        // beyond the cap the oldest go, as they would drop out of the
        // share's reach anyway.
        run("DELETE FROM record WHERE rec_id NOT IN (SELECT rec_id FROM record ORDER BY "
            "delivered_date DESC, rec_id DESC LIMIT ?1)",
            [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, BusNotificationObserver::kMaxRows); });
        exec("COMMIT");
    }

    void close(uint32_t notificationId) {
        run("DELETE FROM record WHERE notification_id = ?1",
            [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, notificationId); });
    }

  private:
    static void bindText(sqlite3_stmt* s, int index, const std::string& text) {
        sqlite3_bind_text(s, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    bool exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    template <typename Bind>
    void run(const char* sql, Bind bind) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK) {
            bind(statement);
            sqlite3_step(statement);
        }
        sqlite3_finalize(statement);
    }

    sqlite3* db_ = nullptr;
};

// Removes the database and its journal when they are files of the user's
// alone in a folder of the user's alone; nothing else, never through a link.
void removeDatabase(const std::filesystem::path& file) {
    Folder folder(file.parent_path());
    if (!folder) return;
    for (const std::string& name :
         {file.filename().string(), file.filename().string() + "-journal"}) {
        struct stat about {};
        if (::fstatat(folder.fd, name.c_str(), &about, AT_SYMLINK_NOFOLLOW) == 0 &&
            soleFileOfOurs(about))
            ::unlinkat(folder.fd, name.c_str(), 0);
    }
}

struct DbusUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using MessageRef = std::unique_ptr<DBusMessage, DbusUnref>;

}  // namespace

struct BusNotificationObserver::Watch {
    std::thread thread;
    int wake = -1;
    std::atomic<bool> watching{false};
    std::atomic<bool> ended{false};

    ~Watch() {
        if (wake >= 0) ::close(wake);
    }

    void run(const std::filesystem::path& file, const std::string& address);
    void monitor(DBusConnection* bus, const std::filesystem::path& file);
};

void BusNotificationObserver::Watch::run(const std::filesystem::path& file,
                                         const std::string& address) {
    pthread_setname_np(pthread_self(), "notification-bus");
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = nullptr;
    if (address.empty()) {
        bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    } else {
        bus = dbus_connection_open_private(address.c_str(), &error);
        if (bus && !dbus_bus_register(bus, &error)) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
            bus = nullptr;
        }
    }
    dbus_error_free(&error);
    if (bus) {
        dbus_connection_set_exit_on_disconnect(bus, FALSE);
        monitor(bus, file);
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
    watching = false;
    // No bus, monitoring refused or the bus gone: nothing can be read.
    removeDatabase(file);
    ended = true;
}

void BusNotificationObserver::Watch::monitor(DBusConnection* bus,
                                             const std::filesystem::path& file) {
    MessageRef call(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus.Monitoring",
                                                 "BecomeMonitor"));
    const char* rules[] = {
        "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
        "type='method_return'",
        "type='signal',interface='org.freedesktop.Notifications',member='NotificationClosed'",
    };
    const char** list = rules;
    dbus_uint32_t flags = 0;
    dbus_message_append_args(call.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list,
                             int(std::size(rules)), DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    MessageRef reply(dbus_connection_send_with_reply_and_block(bus, call.get(), 5000, &error));
    const bool refused = dbus_error_is_set(&error);
    dbus_error_free(&error);
    if (refused || !reply) return;

    Rows rows;
    if (!rows.open(file)) return;
    watching = true;

    // Notify calls by caller and serial, waiting for the reply that gives the id.
    std::map<std::pair<std::string, uint32_t>, Posted> pending;
    std::deque<std::pair<std::string, uint32_t>> order;
    int busFd = -1;
    dbus_connection_get_unix_fd(bus, &busFd);
    while (true) {
        while (MessageRef message{dbus_connection_pop_message(bus)}) {
            DBusMessage* m = message.get();
            const int type = dbus_message_get_type(m);
            if (type == DBUS_MESSAGE_TYPE_METHOD_CALL &&
                dbus_message_is_method_call(m, kNotificationsInterface, "Notify")) {
                auto posted = postedBy(m);
                const char* sender = dbus_message_get_sender(m);
                if (!posted || !sender) continue;
                auto key = std::make_pair(std::string(sender), dbus_message_get_serial(m));
                if (pending.emplace(key, std::move(*posted)).second) order.push_back(key);
                while (order.size() > kMaxPending) {
                    pending.erase(order.front());
                    order.pop_front();
                }
            } else if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
                const char* destination = dbus_message_get_destination(m);
                if (!destination) continue;
                auto it = pending.find({destination, dbus_message_get_reply_serial(m)});
                if (it == pending.end()) continue;
                if (auto id = firstUint(m)) rows.add(*id, it->second);
                pending.erase(it);
            } else if (type == DBUS_MESSAGE_TYPE_SIGNAL &&
                       dbus_message_is_signal(m, kNotificationsInterface, "NotificationClosed")) {
                if (auto id = firstUint(m); id && leftTheList(m)) rows.close(*id);
            }
        }
        if (!dbus_connection_get_is_connected(bus)) return;
        pollfd fds[2] = {{busFd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (!dbus_connection_read_write(bus, 0)) return;
    }
}

BusNotificationObserver::BusNotificationObserver(std::filesystem::path database,
                                                 std::string busAddress)
    : database_(std::move(database)), address_(std::move(busAddress)) {}

BusNotificationObserver::~BusNotificationObserver() {
    stop();
}

std::shared_ptr<BusNotificationObserver> BusNotificationObserver::forSession(
    const std::optional<std::filesystem::path>& cache) {
    auto observer = std::make_shared<BusNotificationObserver>(standardDatabase(cache));
    observer->watch();
    return observer;
}

std::filesystem::path BusNotificationObserver::standardDatabase(
    const std::optional<std::filesystem::path>& cache) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        // Only a runtime folder of the user's that nobody else may write in
        // (0700, as the desktop's rule for it has it): in one others may
        // write in, a folder or file another user puts there, before or
        // after, could take the notifications.
        const int top = ::open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat about {};
        const bool usersAlone = top >= 0 && ::fstat(top, &about) == 0 &&
                                about.st_uid == ::geteuid() && (about.st_mode & 022) == 0;
        bool privateFolder = false;
        if (usersAlone) {
            ::mkdirat(top, "Pontil", 0700);
            const int fd = ::openat(top, "Pontil", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            privateFolder = fd >= 0 && ::fstat(fd, &about) == 0 && Folder::privateFolder(about);
            if (fd >= 0) ::close(fd);
        }
        if (top >= 0) ::close(top);
        if (privateFolder) return std::filesystem::path(runtime) / "Pontil" / "notifications.db";
    }
    // Never the cache folder as spelt: one that was refused is no place.
    if (!cache) return {};
    return *cache / "notifications.db";
}

void BusNotificationObserver::watch() {
    // Qt's bus connections share libdbus with ours.
    static const bool threads = dbus_threads_init_default();
    (void)threads;
    std::lock_guard guard(lock_);
    if (watch_ && !watch_->ended) return;
    if (watch_) {
        if (watch_->thread.joinable()) watch_->thread.join();
        watch_.reset();
    }
    auto next = std::make_shared<Watch>();
    next->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    next->thread =
        std::thread([next, file = database_, address = address_] { next->run(file, address); });
    watch_ = std::move(next);
}

bool BusNotificationObserver::watching() const {
    std::lock_guard guard(lock_);
    return watch_ && watch_->watching;
}

void BusNotificationObserver::stop() {
    std::shared_ptr<Watch> current;
    {
        std::lock_guard guard(lock_);
        current = std::move(watch_);
    }
    if (!current) return;
    const uint64_t one = 1;
    if (current->wake >= 0) {
        ssize_t written = ::write(current->wake, &one, sizeof one);
        (void)written;
    }
    if (current->thread.joinable()) current->thread.join();
}

std::string BusNotificationObserver::plainText(const std::string& markup) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    std::string out;
    out.reserve(markup.size());
    for (size_t i = 0; i < markup.size();) {
        if (markup[i] == '<') {
            size_t close = markup.find('>', i);
            if (close == std::string::npos) {
                out.append(markup, i, std::string::npos);
                break;
            }
            i = close + 1;
            continue;
        }
        if (markup[i] == '&') {
            bool matched = false;
            for (const auto& [entity, text] : entities) {
                if (markup.compare(i, std::strlen(entity), entity) == 0) {
                    out += text;
                    i += std::strlen(entity);
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        out += markup[i++];
    }
    return out;
}

}  // namespace pontil

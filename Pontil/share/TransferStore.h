#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pontil {

// The unfinished transfers that can still resume, kept in memory and written
// whole to one JSON file ("transfers.json") after every change: the files
// this computer offers (`Offered`) and those it has partly received
// (`Partial`), each table keyed by transfer id. It keeps records only;
// deciding what to record and deleting files is the share plugin's work.
//
// Any thread. One lock guards the tables and is held through the file's
// write, so the file always ends with the latest snapshot. It calls out to
// nothing while holding it. The operations are virtual for test spies.
class TransferStore {
  public:
    using Clock = std::chrono::system_clock;

    // An outgoing transfer that may resume.
    struct Offered {
        std::string path;
        std::string deviceId{};
        std::string deviceName{};
        Clock::time_point expires{};
        // The source as it was offered: a resume from a later offset is only
        // sound while both still match the file.
        std::optional<int64_t> size{};
        std::optional<int64_t> modifiedNanos{};
        // Which file it was (its file system's device number and its inode):
        // a resume sends that file or nothing. Records made before these
        // were kept go by size and time alone.
        std::optional<int64_t> device{};
        std::optional<int64_t> inode{};
        // Its birth time where the file system keeps one: a new file that
        // took a freed inode number is born later. Where there is none, size
        // and time above tell.
        std::optional<int64_t> birthNanos{};
        friend bool operator==(const Offered&, const Offered&) = default;
    };
    // An incoming transfer cut short; `path` holds the bytes received so far.
    struct Partial {
        std::string path;
        std::string deviceId{};
        std::string deviceName{};
        int64_t total = 0;
        Clock::time_point expires{};
        // Which file the receiver made there (device, inode, birth time
        // where the file system keeps one, else its size and time when the
        // last attempt ended): only that file is continued, deleted or
        // reported. Records without it are never acted on.
        std::optional<int64_t> device{};
        std::optional<int64_t> inode{};
        std::optional<int64_t> birthNanos{};
        std::optional<int64_t> size{};
        std::optional<int64_t> modifiedNanos{};
        friend bool operator==(const Partial&, const Partial&) = default;
    };
    using OfferedTable = std::map<std::string, Offered>;
    using PartialTable = std::map<std::string, Partial>;

    // Reads `file`; when it is missing or does not decode, starts empty and
    // leaves the file alone until the next change. Something there that
    // could not be read whole (no permission, no regular file, larger than
    // kMaxFileBytes) is never written over: the records are then kept in
    // memory only, and keptInMemory() says why.
    explicit TransferStore(std::filesystem::path file);
    virtual ~TransferStore() = default;
    TransferStore(const TransferStore&) = delete;
    TransferStore& operator=(const TransferStore&) = delete;

    const std::filesystem::path file;
    // A day of transfers leaves kilobytes; a larger file is not read, so
    // memory stays bounded.
    static constexpr size_t kMaxFileBytes = 1024 * 1024;

    // Why changes stay in memory and never reach the file, when they do.
    const std::optional<std::string>& keptInMemory() const { return keptInMemory_; }

    // Copies of the tables, for callers to iterate.
    virtual OfferedTable offered() const;
    virtual PartialTable partial() const;
    // Sets the record of an id, or removes it when given nothing.
    virtual void setOffered(const std::string& id, const std::optional<Offered>& record);
    virtual void setPartial(const std::string& id, const std::optional<Partial>& record);
    // Removes every record that expires at `now` or earlier and gives the
    // partial ones back, so the caller can delete their files.
    virtual std::vector<Partial> removeExpired(Clock::time_point now);

    // The file's text for the given tables, and back; nothing when the text
    // is not a complete store.
    static std::string encode(const OfferedTable& offered, const PartialTable& partial);
    static std::optional<std::pair<OfferedTable, PartialTable>> decode(std::string_view text);

  private:
    // Applies one mutation and writes the resulting snapshot, all under the
    // lock; a mutation that changed nothing writes nothing, unless the file
    // still lacks an earlier change.
    void change(const std::function<void()>& mutation);

    mutable std::mutex lock_;
    OfferedTable offered_;
    PartialTable partial_;
    bool unsaved_ = false;  // the last write did not reach the file
    std::optional<std::string> keptInMemory_;
};

}  // namespace pontil

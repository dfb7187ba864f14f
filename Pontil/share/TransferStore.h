#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Pontil/platform/Log.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/base/WorkerPool.h"

namespace pontil {

// The unfinished transfers that can still resume, kept in memory and written
// whole to one JSON file ("transfers.json"): the files this computer offers
// (`Offered`) and those it has partly received (`Partial`), each table keyed
// by transfer id. It keeps records only; deciding what to record and
// deleting files is the share plugin's work.
//
// The table is bounded so the file can always be read back: at most
// kMaxRecords records, and never more than kMaxFileBytes encoded. A record
// that would pass a bound is refused (after expired offers are dropped to
// make room; the one held under its id stays) and the refusal logged once a
// spell: the records held are of transfers that began earlier, under way
// or cut short, which a later one must not push out.
//
// Without a queue each change is written at once. With one, a change after
// a quiet spell is written at once and opens a window of `delay`; the
// changes within it are written together when it ends (on the pool when
// given one), and the window stays open while changes come: a burst is
// written at its start and once a window after, never once per record. A
// change still unwritten is written when the store is destroyed.
//
// Any thread. One lock guards the tables; another orders the writes, each
// of a snapshot taken under both, so the file always ends with the latest
// one. Nothing is called out to under the tables' lock. The operations are
// virtual for test spies. A store with a queue is owned by a shared_ptr.
class TransferStore : public std::enable_shared_from_this<TransferStore> {
  public:
    using Clock = std::chrono::system_clock;

    struct Options {
        // Where the window of gathered changes is timed; none writes every
        // change at once.
        std::shared_ptr<MainQueue> main;
        // Where a gathered write runs; none runs it on the main thread.
        WorkerPool* workers = nullptr;
        std::chrono::milliseconds delay{250};
        Log log = Log("share");
    };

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
    TransferStore(std::filesystem::path file, Options options);
    virtual ~TransferStore();
    TransferStore(const TransferStore&) = delete;
    TransferStore& operator=(const TransferStore&) = delete;

    const std::filesystem::path file;
    // A day of transfers leaves kilobytes; a larger file is not read, so
    // memory stays bounded.
    static constexpr size_t kMaxFileBytes = 1024 * 1024;
    // About 280 bytes each as sends record them: half the file's cap.
    static constexpr size_t kMaxRecords = 2000;
    // Partial records come at a device's will, not the user's: together
    // they keep to half the records and half the bytes, so the user's sends
    // always find room, and one device keeps to an eighth of each, so the
    // others find room too. A device past its share has its new ones refused.
    static constexpr size_t kMaxPartials = kMaxRecords / 2;
    static constexpr size_t kMaxPartialsPerDevice = kMaxRecords / 8;
    static constexpr size_t kMaxPartialBytes = kMaxFileBytes / 2;
    static constexpr size_t kMaxPartialBytesPerDevice = kMaxFileBytes / 8;
    // Ids are UUID strings (36 bytes) here; a sender may choose its own
    // form (a hash in hex, a prefixed UUID), and 256 bytes leaves room for
    // any of them. A longer id is malformed: its record is refused.
    static constexpr size_t kMaxIdBytes = 256;

    // Why changes stay in memory and never reach the file, when they do.
    const std::optional<std::string>& keptInMemory() const { return keptInMemory_; }
    // What the user is told while records are being refused (the store, or
    // one device's share of it, is full): from the first refusal until there
    // is room again for the largest record refused.
    virtual std::optional<std::string> refusing() const;
    // Called (outside the locks, on the changing thread) when refusing()
    // may have changed. Set before the store is shared.
    std::function<void()> onRefusingChanged;

    // Copies of the tables, for callers to iterate.
    virtual OfferedTable offered() const;
    virtual PartialTable partial() const;
    // The record of one id, at a cost that does not grow with the tables.
    virtual std::optional<Offered> offeredRecord(const std::string& id) const;
    virtual std::optional<Partial> partialRecord(const std::string& id) const;
    // Sets the record of an id, or removes it when given nothing. False
    // when the record was refused (the table is full): it cannot resume
    // after a restart, and the caller must not promise that it will.
    virtual bool setOffered(const std::string& id, const std::optional<Offered>& record);
    virtual bool setPartial(const std::string& id, const std::optional<Partial>& record);
    // Removes every record that expires at `now` or earlier and gives the
    // partial ones back, so the caller can delete their files.
    virtual std::vector<Partial> removeExpired(Clock::time_point now);

    // The file's text for the given tables, and back; nothing when the text
    // is not a complete store.
    static std::string encode(const OfferedTable& offered, const PartialTable& partial);
    static std::optional<std::pair<OfferedTable, PartialTable>> decode(std::string_view text);

  private:
    // Applies one mutation (answering whether it changed anything) and has
    // the result written; a mutation that changed nothing writes nothing,
    // unless the file still lacks an earlier change.
    void change(const std::function<bool()>& mutation);
    // Places or removes one record within the bounds; false when nothing
    // changed, with `kept` false when that is because it was refused. Under
    // the lock.
    template <typename Record>
    bool place(std::map<std::string, Record>& table, const std::string& id,
               const std::optional<Record>& record, bool& kept);
    // Counts a record in, or out of, the bytes and shares; under the lock.
    void count(const std::string& id, const Offered& record, bool in);
    void count(const std::string& id, const Partial& record, bool in);
    // Drops a table's expired records, when one may have expired, giving
    // each to `removed`; under the lock.
    template <typename Record, typename Removed>
    void dropExpired(std::map<std::string, Record>& table, Clock::time_point& earliest,
                     Clock::time_point now, const Removed& removed);
    // Starts a spell of refusals (said once) or widens the one running to
    // the record just refused; under the lock.
    void refuse(std::optional<size_t>& spell, size_t bytes, const std::string& line);
    // Ends each spell there is room for again; under the lock.
    void reviewRefusals();
    // Writes the tables when the file lacks a change.
    void flush();
    // The end of a window of gathered changes, on the main thread.
    void windowEnded();
    // Why `text` could not replace the file, or nothing.
    std::optional<std::string> write(const std::string& text) const;

    const Options options_;
    mutable std::mutex lock_;
    std::mutex writing_;  // taken before lock_, held through a write
    OfferedTable offered_;
    PartialTable partial_;
    size_t bytes_ = 0;         // the records' share of the encoded table
    bool dirty_ = false;       // the file lacks a change
    bool unsaved_ = false;     // the last write did not reach the file
    bool windowOpen_ = false;  // changes wait for its end
    // A refusal opens a spell that lasts until there is room again, well
    // under the bound and for the largest record it refused (its bytes,
    // kept here): a burst at the bound is one spell, and a large record is
    // never refused with nothing said.
    std::optional<size_t> full_;          // the store is full
    std::optional<size_t> partialsFull_;  // the partial records' part is full
    struct Share {
        size_t records = 0;
        size_t bytes = 0;
    };
    // The partial records of each device that has any.
    std::map<std::string, Share> shares_;
    // Devices whose new partial records are refused (their share is full),
    // by id, with their name and the spell's largest record.
    std::map<std::string, std::pair<std::string, size_t>> overShare_;
    // Devices whose malformed ids were said, once each.
    std::set<std::string> malformedFrom_;
    // No record expires before these (one bound per table), so a look for
    // expired records costs nothing while none can be.
    Clock::time_point earliestOffered_ = Clock::time_point::max();
    Clock::time_point earliestPartial_ = Clock::time_point::max();
    bool refusingChanged_ = false;   // refusing() changed under the lock
    size_t partialBytes_ = 0;        // the partial records' share of bytes_
    std::vector<std::string> said_;  // log lines waiting for the lock to go
    std::optional<std::string> keptInMemory_;
};

}  // namespace pontil

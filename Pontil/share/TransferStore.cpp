#include "Pontil/share/TransferStore.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/JSONValue.h"

namespace pontil {

namespace {

// Dates are written as seconds since 2001-01-01 00:00:00 UTC, with fraction.
constexpr double kReferenceDate = 978'307'200.0;

double toReferenceSeconds(TransferStore::Clock::time_point moment) {
    auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
    return double(nanos) / 1e9 - kReferenceDate;
}

std::optional<TransferStore::Clock::time_point> fromReferenceSeconds(double seconds) {
    double unixNanos = (seconds + kReferenceDate) * 1e9;
    if (!std::isfinite(unixNanos) || std::fabs(unixNanos) > 9.2e18) return std::nullopt;
    return TransferStore::Clock::time_point(
        std::chrono::duration_cast<TransferStore::Clock::duration>(
            std::chrono::nanoseconds(std::llround(unixNanos))));
}

const JSONValue* member(const JSONObject& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &found->second;
}

std::optional<std::string> stringAt(const JSONObject& object, std::string_view key) {
    auto value = member(object, key);
    return value ? value->stringValue() : std::nullopt;
}

std::optional<TransferStore::Clock::time_point> dateAt(const JSONObject& object,
                                                       std::string_view key) {
    auto value = member(object, key);
    if (!value) return std::nullopt;
    if (value->kind() == JSONValue::Kind::Int)
        return fromReferenceSeconds(double(*value->intValue()));
    if (value->kind() == JSONValue::Kind::Double)
        return fromReferenceSeconds(*value->doubleValue());
    return std::nullopt;
}

std::optional<int64_t> integerAt(const JSONObject& object, std::string_view key) {
    auto value = member(object, key);
    if (!value || value->kind() != JSONValue::Kind::Int) return std::nullopt;
    return value->intValue();
}

// The three members every record has; false when one is missing.
bool readCommon(const JSONObject& object, std::string& path, std::string& deviceId,
                std::string& deviceName, TransferStore::Clock::time_point& expires) {
    auto p = stringAt(object, "path");
    auto id = stringAt(object, "deviceId");
    auto name = stringAt(object, "deviceName");
    auto date = dateAt(object, "expires");
    if (!p || !id || !name || !date) return false;
    path = *p, deviceId = *id, deviceName = *name, expires = *date;
    return true;
}

std::optional<TransferStore::Offered> readOffered(const JSONValue& value) {
    auto object = value.asObject();
    if (!object) return std::nullopt;
    TransferStore::Offered record;
    if (!readCommon(*object, record.path, record.deviceId, record.deviceName, record.expires))
        return std::nullopt;
    // The source's fingerprint is optional: without it a resume starts over.
    for (auto [key, field] :
         {std::pair{"size", &record.size}, std::pair{"modifiedNanos", &record.modifiedNanos},
          std::pair{"device", &record.device}, std::pair{"inode", &record.inode},
          std::pair{"birthNanos", &record.birthNanos}}) {
        if (!member(*object, key)) continue;
        *field = integerAt(*object, key);
        if (!*field) return std::nullopt;
    }
    return record;
}

std::optional<TransferStore::Partial> readPartial(const JSONValue& value) {
    auto object = value.asObject();
    if (!object) return std::nullopt;
    TransferStore::Partial record;
    if (!readCommon(*object, record.path, record.deviceId, record.deviceName, record.expires))
        return std::nullopt;
    auto total = integerAt(*object, "total");
    if (!total) return std::nullopt;
    record.total = *total;
    // The partial file's identity is optional: without it the file is left alone.
    for (auto [key, field] :
         {std::pair{"device", &record.device}, std::pair{"inode", &record.inode},
          std::pair{"birthNanos", &record.birthNanos}, std::pair{"size", &record.size},
          std::pair{"modifiedNanos", &record.modifiedNanos}}) {
        if (!member(*object, key)) continue;
        *field = integerAt(*object, key);
        if (!*field) return std::nullopt;
    }
    return record;
}

template <typename Record>
bool readTable(const JSONObject& top, std::string_view key,
               std::optional<Record> (*read)(const JSONValue&),
               std::map<std::string, Record>& table) {
    auto value = member(top, key);
    auto object = value ? value->asObject() : nullptr;
    if (!object) return false;
    for (const auto& [id, entry] : *object) {
        auto record = read(entry);
        if (!record) return false;
        table.emplace(id, std::move(*record));
    }
    return true;
}

JSONObject commonObject(const std::string& path, const std::string& deviceId,
                        const std::string& deviceName, TransferStore::Clock::time_point expires) {
    return JSONObject{{"path", path},
                      {"deviceId", deviceId},
                      {"deviceName", deviceName},
                      {"expires", toReferenceSeconds(expires)}};
}

// Both tables present and empty.
size_t emptyBytes() {
    static const size_t bytes = TransferStore::encode({}, {}).size();
    return bytes;
}
// The bytes one record adds to the encoded table: its member and a comma.
size_t memberBytes(const std::string& id, const TransferStore::Offered& record) {
    return TransferStore::encode({{id, record}}, {}).size() - emptyBytes() + 1;
}
size_t memberBytes(const std::string& id, const TransferStore::Partial& record) {
    return TransferStore::encode({}, {{id, record}}).size() - emptyBytes() + 1;
}

}  // namespace

TransferStore::TransferStore(std::filesystem::path file)
    : TransferStore(std::move(file), Options{}) {}

TransferStore::TransferStore(std::filesystem::path file, Options options)
    : file(std::move(file)), options_(std::move(options)) {
    auto read = BoundedFile::read(this->file, kMaxFileBytes);
    if (read.unreadable()) {
        // A paused receive and its partial file may be recorded in there:
        // written over, they could never resume.
        keptInMemory_ = "could not read " + this->file.string() + " (" + read.why +
                        "); transfer records are kept in memory only";
        return;
    }
    if (!read.whole()) return;
    if (auto tables = decode(read.text)) {
        offered_ = std::move(tables->first);
        partial_ = std::move(tables->second);
    }
    for (const auto& [id, record] : offered_) count(id, record, true);
    for (const auto& [id, record] : partial_) count(id, record, true);
}

TransferStore::~TransferStore() {
    // Quitting within a window must not lose what it gathered.
    flush();
}

std::string TransferStore::encode(const OfferedTable& offered, const PartialTable& partial) {
    JSONObject offeredObject, partialObject;
    for (const auto& [id, r] : offered) {
        auto object = commonObject(r.path, r.deviceId, r.deviceName, r.expires);
        if (r.size) object.emplace("size", *r.size);
        if (r.modifiedNanos) object.emplace("modifiedNanos", *r.modifiedNanos);
        if (r.device) object.emplace("device", *r.device);
        if (r.inode) object.emplace("inode", *r.inode);
        if (r.birthNanos) object.emplace("birthNanos", *r.birthNanos);
        offeredObject.emplace(id, std::move(object));
    }
    for (const auto& [id, r] : partial) {
        auto object = commonObject(r.path, r.deviceId, r.deviceName, r.expires);
        object.emplace("total", r.total);
        for (auto [key, field] :
             {std::pair{"device", &r.device}, std::pair{"inode", &r.inode},
              std::pair{"birthNanos", &r.birthNanos}, std::pair{"size", &r.size},
              std::pair{"modifiedNanos", &r.modifiedNanos}})
            if (*field) object.emplace(key, **field);
        partialObject.emplace(id, std::move(object));
    }
    std::string compact;
    JSONValue(
        JSONObject{{"offered", std::move(offeredObject)}, {"partial", std::move(partialObject)}})
        .encode(compact);
    // The file's writers escape every solidus; outside strings compact JSON
    // has none, so each one found belongs to a string.
    std::string out;
    out.reserve(compact.size());
    for (char c : compact) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

std::optional<std::pair<TransferStore::OfferedTable, TransferStore::PartialTable>>
TransferStore::decode(std::string_view text) {
    auto value = JSONValue::decode(text);
    auto top = value ? value->asObject() : nullptr;
    if (!top) return std::nullopt;
    OfferedTable offered;
    PartialTable partial;
    if (!readTable<Offered>(*top, "offered", readOffered, offered) ||
        !readTable<Partial>(*top, "partial", readPartial, partial))
        return std::nullopt;
    return std::pair{std::move(offered), std::move(partial)};
}

TransferStore::OfferedTable TransferStore::offered() const {
    std::lock_guard guard(lock_);
    return offered_;
}

TransferStore::PartialTable TransferStore::partial() const {
    std::lock_guard guard(lock_);
    return partial_;
}

std::optional<TransferStore::Offered> TransferStore::offeredRecord(const std::string& id) const {
    std::lock_guard guard(lock_);
    auto found = offered_.find(id);
    if (found == offered_.end()) return std::nullopt;
    return found->second;
}

std::optional<TransferStore::Partial> TransferStore::partialRecord(const std::string& id) const {
    std::lock_guard guard(lock_);
    auto found = partial_.find(id);
    if (found == partial_.end()) return std::nullopt;
    return found->second;
}

bool TransferStore::setOffered(const std::string& id, const std::optional<Offered>& record) {
    bool kept = true;
    change([&] { return place(offered_, id, record, kept); });
    return kept;
}

bool TransferStore::setPartial(const std::string& id, const std::optional<Partial>& record) {
    bool kept = true;
    change([&] { return place(partial_, id, record, kept); });
    return kept;
}

std::vector<TransferStore::Partial> TransferStore::removeExpired(Clock::time_point now) {
    std::vector<Partial> removed;
    change([&] {
        const size_t before = offered_.size();
        dropExpired(offered_, earliestOffered_, now, [](const Offered&) {});
        dropExpired(partial_, earliestPartial_, now,
                    [&](const Partial& record) { removed.push_back(record); });
        return before != offered_.size() || !removed.empty();
    });
    return removed;
}

template <typename Record, typename Removed>
void TransferStore::dropExpired(std::map<std::string, Record>& table, Clock::time_point& earliest,
                                Clock::time_point now, const Removed& removed) {
    // Most sends look and find nothing expired.
    if (now < earliest) return;
    earliest = Clock::time_point::max();
    std::erase_if(table, [&](const auto& entry) {
        if (entry.second.expires > now) {
            earliest = std::min(earliest, entry.second.expires);
            return false;
        }
        count(entry.first, entry.second, false);
        removed(entry.second);
        return true;
    });
}

void TransferStore::count(const std::string& id, const Offered& record, bool in) {
    const size_t bytes = memberBytes(id, record);
    in ? bytes_ += bytes : bytes_ -= bytes;
    if (in) earliestOffered_ = std::min(earliestOffered_, record.expires);
}

void TransferStore::count(const std::string& id, const Partial& record, bool in) {
    const size_t bytes = memberBytes(id, record);
    if (in) {
        bytes_ += bytes, partialBytes_ += bytes;
        auto& share = shares_[record.deviceId];
        ++share.records, share.bytes += bytes;
        earliestPartial_ = std::min(earliestPartial_, record.expires);
        return;
    }
    bytes_ -= bytes, partialBytes_ -= bytes;
    auto share = shares_.find(record.deviceId);
    share->second.bytes -= bytes;
    if (--share->second.records == 0) shares_.erase(share);
}

template <typename Record>
bool TransferStore::place(std::map<std::string, Record>& table, const std::string& id,
                          const std::optional<Record>& record, bool& kept) {
    constexpr bool isPartial = std::is_same_v<Record, Partial>;
    auto found = table.find(id);
    if (!record) {
        if (found == table.end()) return false;
        count(id, found->second, false);
        table.erase(found);
        return true;
    }
    if (found != table.end() && found->second == *record) return false;
    if (id.size() > kMaxIdBytes) {
        // Said once for each device that sends them: a sender that makes
        // such ids makes them for every file.
        if (malformedFrom_.insert(record->deviceId).second)
            said_.push_back("Transfers: " + record->deviceName + " gave a transfer id of " +
                            std::to_string(id.size()) + " bytes (at most " +
                            std::to_string(kMaxIdBytes) +
                            " are read); its transfers cannot resume after a break");
        kept = false;
        return false;
    }
    const size_t added = memberBytes(id, *record);
    auto fits = [&] {
        const bool known = table.contains(id);
        const size_t replaced = known ? memberBytes(id, table.at(id)) : 0;
        return (known || offered_.size() + partial_.size() < kMaxRecords) &&
               emptyBytes() + bytes_ - replaced + added <= kMaxFileBytes;
    };
    if (!fits()) {
        // An expired offer can never resume; a partial that expired waits
        // for the share plugin, which deletes its file.
        const size_t before = offered_.size();
        dropExpired(offered_, earliestOffered_, Clock::now(), [](const Offered&) {});
        dirty_ |= before != offered_.size();
    }
    if (!fits()) {
        refuse(full_, added,
               "Transfers: the store is full (" + std::to_string(kMaxRecords) + " records or " +
                   std::to_string(kMaxFileBytes / 1024) +
                   " KiB); transfers from now on cannot resume after a break until earlier ones "
                   "end");
        kept = false;
        return false;
    }
    found = table.find(id);
    if constexpr (isPartial) {
        // A record already held under its id (for the same device) keeps its
        // place; a new one takes room from its device's share.
        const bool known = found != table.end();
        const size_t replaced = known ? memberBytes(id, found->second) : 0;
        const bool sameDevice = known && found->second.deviceId == record->deviceId;
        const bool partialsFull = partialBytes_ - replaced + added > kMaxPartialBytes ||
                                  (!sameDevice && partial_.size() - known >= kMaxPartials);
        if (partialsFull) {
            refuse(partialsFull_, added,
                   "Transfers: unfinished receives fill their part of the store (" +
                       std::to_string(kMaxPartials) + " records or " +
                       std::to_string(kMaxPartialBytes / 1024) +
                       " KiB); receives from now on cannot resume after a break until earlier "
                       "ones end");
            kept = false;
            return false;
        }
        Share share;
        if (auto mine = shares_.find(record->deviceId); mine != shares_.end()) share = mine->second;
        if ((!sameDevice && share.records >= kMaxPartialsPerDevice) ||
            share.bytes - (sameDevice ? replaced : 0) + added > kMaxPartialBytesPerDevice) {
            auto [spell, starts] =
                overShare_.try_emplace(record->deviceId, record->deviceName, size_t(0));
            if (starts) {
                said_.push_back("Transfers: " + record->deviceName +
                                " has its share of the store's unfinished receives (" +
                                std::to_string(kMaxPartialsPerDevice) + " records or " +
                                std::to_string(kMaxPartialBytesPerDevice / 1024) +
                                " KiB); its later ones cannot resume after a break until "
                                "earlier ones end");
                refusingChanged_ = true;
            }
            spell->second.second = std::max(spell->second.second, added);
            kept = false;
            return false;
        }
    }
    if (found != table.end()) {
        count(id, found->second, false);
        found->second = *record;
    } else {
        table.emplace(id, *record);
    }
    count(id, *record, true);
    return true;
}

void TransferStore::refuse(std::optional<size_t>& spell, size_t bytes, const std::string& line) {
    if (!spell) said_.push_back(line), refusingChanged_ = true;
    spell = std::max(spell.value_or(0), bytes);
}

void TransferStore::reviewRefusals() {
    // Over only once there is room for a while: sends that end one by one
    // in a long burst would otherwise start a spell for each.
    auto room = [](size_t records, size_t maxRecords, size_t bytes, size_t maxBytes,
                   size_t largest) {
        return records < maxRecords * 9 / 10 && bytes < maxBytes * 9 / 10 &&
               bytes + largest <= maxBytes;
    };
    auto review = [&](std::optional<size_t>& spell, size_t records, size_t maxRecords, size_t bytes,
                      size_t maxBytes) {
        if (spell && room(records, maxRecords, bytes, maxBytes, *spell))
            spell.reset(), refusingChanged_ = true;
    };
    review(full_, offered_.size() + partial_.size(), kMaxRecords, emptyBytes() + bytes_,
           kMaxFileBytes);
    review(partialsFull_, partial_.size(), kMaxPartials, partialBytes_, kMaxPartialBytes);
    for (auto it = overShare_.begin(); it != overShare_.end();) {
        Share share;
        if (auto mine = shares_.find(it->first); mine != shares_.end()) share = mine->second;
        if (!room(share.records, kMaxPartialsPerDevice, share.bytes, kMaxPartialBytesPerDevice,
                  it->second.second)) {
            ++it;
            continue;
        }
        it = overShare_.erase(it);
        refusingChanged_ = true;
    }
}

std::optional<std::string> TransferStore::refusing() const {
    std::lock_guard guard(lock_);
    const std::string later = " cannot resume after a break until earlier ones end.";
    std::string text;
    auto add = [&](const std::string& sentence) {
        if (!text.empty()) text += " ";
        text += sentence;
    };
    if (full_) add("The transfer store is full: transfers from now on" + later);
    if (partialsFull_)
        add("Unfinished receives fill their part of the transfer store: receives from now on" +
            later);
    for (const auto& [id, spell] : overShare_)
        add(spell.first +
            " has its share of unfinished receives in the transfer store: its later ones" + later);
    if (text.empty()) return std::nullopt;
    return text;
}

void TransferStore::change(const std::function<bool()>& mutation) {
    bool writeNow = false;
    bool refusingChanged = false;
    std::vector<std::string> said;
    {
        std::lock_guard guard(lock_);
        // After a failed write any change tries again.
        if (mutation() || unsaved_) dirty_ = true;
        reviewRefusals();
        refusingChanged = std::exchange(refusingChanged_, false);
        said.swap(said_);
        if (dirty_ && !keptInMemory_ && !windowOpen_) {
            writeNow = true;
            windowOpen_ = options_.main != nullptr;
        }
    }
    for (const auto& line : said) options_.log.error(line);
    if (refusingChanged && onRefusingChanged) onRefusingChanged();
    if (!writeNow) return;
    if (options_.main)
        options_.main->postAfter(options_.delay, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->windowEnded();
        });
    flush();
}

void TransferStore::windowEnded() {
    {
        std::lock_guard guard(lock_);
        if (!dirty_) {
            windowOpen_ = false;
            return;
        }
    }
    std::weak_ptr<TransferStore> weak = weak_from_this();
    if (options_.workers)
        options_.workers->submit([weak] {
            if (auto self = weak.lock()) self->flush();
        });
    else
        flush();
    // Changes made while that write runs wait for the next window's end.
    options_.main->postAfter(options_.delay, [weak] {
        if (auto self = weak.lock()) self->windowEnded();
    });
}

void TransferStore::flush() {
    // Snapshots are taken in the order they are written.
    std::lock_guard order(writing_);
    std::string text;
    bool failedBefore = false;
    {
        std::lock_guard guard(lock_);
        if (!dirty_ || keptInMemory_) return;
        dirty_ = false;
        failedBefore = unsaved_;
        text = encode(offered_, partial_);
    }
    // The bounds keep this from happening; were it to, the file would be
    // refused at the next start.
    auto failed =
        text.size() > kMaxFileBytes
            ? std::optional<std::string>("the records are more than " + file.string() + " can hold")
            : write(text);
    {
        std::lock_guard guard(lock_);
        unsaved_ = failed.has_value();
    }
    // Once for a run of failures, and once when it ends.
    if (failed && !failedBefore)
        options_.log.error("Transfers: " + *failed +
                           "; changes are kept in memory until a write succeeds");
    else if (!failed && failedBefore)
        options_.log.info("Transfers: " + file.string() + " is written again");
}

std::optional<std::string> TransferStore::write(const std::string& text) const {
    // A link (a dotfiles manager's) stays and goes on naming the file.
    std::error_code error;
    const auto status = std::filesystem::symlink_status(file, error);
    if (error && status.type() != std::filesystem::file_type::not_found)
        return "could not read " + file.string() + ": " + error.message();
    // Followed only through folders of the user's that no other user may
    // change, checked now.
    if (status.type() == std::filesystem::file_type::symlink) return replaceLinkedFile(file, text);
    auto folder = file.parent_path();
    if (folder.empty()) folder = ".";
    if (auto made = makePrivateFolder(folder); !made) return made.error().description();
    if (auto failed = replaceFile(file, text)) return failed->describe(file.string());
    return std::nullopt;
}

}  // namespace pontil

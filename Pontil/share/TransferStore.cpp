#include "Pontil/share/TransferStore.h"

#include <cmath>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/Defaults.h"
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

}  // namespace

TransferStore::TransferStore(std::filesystem::path file) : file(std::move(file)) {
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

void TransferStore::setOffered(const std::string& id, const std::optional<Offered>& record) {
    change([&] {
        if (record)
            offered_[id] = *record;
        else
            offered_.erase(id);
    });
}

void TransferStore::setPartial(const std::string& id, const std::optional<Partial>& record) {
    change([&] {
        if (record)
            partial_[id] = *record;
        else
            partial_.erase(id);
    });
}

std::vector<TransferStore::Partial> TransferStore::removeExpired(Clock::time_point now) {
    std::vector<Partial> removed;
    change([&] {
        std::erase_if(offered_, [&](const auto& entry) { return entry.second.expires <= now; });
        std::erase_if(partial_, [&](const auto& entry) {
            if (entry.second.expires > now) return false;
            removed.push_back(entry.second);
            return true;
        });
    });
    return removed;
}

void TransferStore::change(const std::function<void()>& mutation) {
    std::lock_guard guard(lock_);
    const OfferedTable offered = offered_;
    const PartialTable partial = partial_;
    mutation();
    if (keptInMemory_ || (!unsaved_ && offered == offered_ && partial == partial_)) return;
    // Written under the lock so two changes reach the file in their order;
    // a failed write leaves memory ahead of the file until the next one. A
    // link (a dotfiles manager's) stays and goes on naming the file.
    const std::string text = encode(offered_, partial_);
    if (std::filesystem::is_symlink(file))
        unsaved_ = replaceLinkedFile(file, text).has_value();
    else
        unsaved_ = !Defaults::writeFile(file, text);
}

}  // namespace pontil

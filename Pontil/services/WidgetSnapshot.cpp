#include "Pontil/services/WidgetSnapshot.h"

#include <sstream>
#include <system_error>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/JSONValue.h"

namespace pontil {

namespace {

constexpr size_t kMaxFileBytes = 1 << 20;

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path,
                                            std::error_code(error, std::generic_category()));
}

JSONValue encodePhone(const WidgetSnapshot::Phone& phone) {
    JSONObject object{{"id", phone.id},
                      {"name", phone.name},
                      {"isTablet", phone.isTablet},
                      {"isCharging", phone.isCharging},
                      {"isLow", phone.isLow},
                      {"isConnected", phone.isConnected}};
    if (phone.charge) object["charge"] = *phone.charge;
    return object;
}

std::optional<WidgetSnapshot::Phone> decodePhone(const JSONValue& value) {
    const auto* object = value.asObject();
    if (!object) return std::nullopt;
    auto field = [&](const char* key) -> const JSONValue* {
        auto found = object->find(key);
        return found == object->end() ? nullptr : &found->second;
    };
    auto text = [&](const char* key) {
        auto* v = field(key);
        return v ? v->stringValue() : std::nullopt;
    };
    auto flag = [&](const char* key) {
        auto* v = field(key);
        return v ? v->boolValue() : std::nullopt;
    };
    auto id = text("id");
    auto name = text("name");
    auto isTablet = flag("isTablet");
    auto isCharging = flag("isCharging");
    auto isLow = flag("isLow");
    auto isConnected = flag("isConnected");
    if (!id || !name || !isTablet || !isCharging || !isLow || !isConnected) return std::nullopt;
    WidgetSnapshot::Phone phone{*id,         *name,  *isTablet,   std::nullopt,
                                *isCharging, *isLow, *isConnected};
    // An explicit null reads as an unknown charge; any other kind spoils the file.
    if (auto* charge = field("charge"); charge && !charge->isNull()) {
        phone.charge = charge->intValue();
        if (!phone.charge) return std::nullopt;
    }
    return phone;
}

}  // namespace

std::filesystem::path WidgetSnapshot::folder(const std::filesystem::path& applicationSupport) {
    return applicationSupport / "Widget";
}

std::filesystem::path WidgetSnapshot::file(const std::filesystem::path& applicationSupport) {
    return folder(applicationSupport) / "snapshot.json";
}

std::string WidgetSnapshot::encoded() const {
    JSONArray list;
    for (const auto& phone : phones) list.push_back(encodePhone(phone));
    return JSONValue(JSONObject{{"phones", std::move(list)}}).encoded().value_or("{}");
}

std::optional<WidgetSnapshot> WidgetSnapshot::decode(std::string_view text) {
    auto value = JSONValue::decode(text);
    const auto* object = value ? value->asObject() : nullptr;
    if (!object) return std::nullopt;
    auto found = object->find("phones");
    const auto* list = found == object->end() ? nullptr : found->second.asArray();
    if (!list) return std::nullopt;
    WidgetSnapshot snapshot;
    for (const auto& entry : *list) {
        auto phone = decodePhone(entry);
        if (!phone) return std::nullopt;
        snapshot.phones.push_back(std::move(*phone));
    }
    return snapshot;
}

void WidgetSnapshot::save(const std::filesystem::path& applicationSupport) const {
    // Phone names and battery levels are the user's alone; the widget runs
    // as the user.
    if (auto made = makePrivateFolder(folder(applicationSupport)); !made)
        throw std::runtime_error(made.error().description());
    if (auto failed = replaceFile(file(applicationSupport), encoded()))
        fail((std::string("could not ") + failed->step + " the widget's file").c_str(),
             file(applicationSupport), failed->code);
}

WidgetSnapshot WidgetSnapshot::load(const std::filesystem::path& applicationSupport) {
    // Only the user's own file: one another user put there says nothing of
    // the user's devices.
    auto read = BoundedFile::read(file(applicationSupport), kMaxFileBytes,
                                  BoundedFile::Links::follow, BoundedFile::Owner::user);
    if (!read.whole()) return {};
    return decode(read.text).value_or(WidgetSnapshot{});
}

}  // namespace pontil

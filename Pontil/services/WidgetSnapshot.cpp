#include "Pontil/services/WidgetSnapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "PontilKit/JSONValue.h"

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

// A fresh temporary file beside the target, then a rename over it.
void replaceFile(const std::filesystem::path& file, const std::string& bytes) {
    static std::atomic<unsigned> counter{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%d.%u.tmp", int(::getpid()), counter++);
    auto temporary = file;
    temporary += suffix;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) fail("could not create the widget's file", temporary, errno);
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temporary.c_str());
            fail("could not write the widget's file", temporary, error);
        }
        written += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail("could not write the widget's file", temporary, error);
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail("could not replace the widget's file", file, error);
    }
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
    std::filesystem::create_directories(folder(applicationSupport));
    replaceFile(file(applicationSupport), encoded());
}

WidgetSnapshot WidgetSnapshot::load(const std::filesystem::path& applicationSupport) {
    std::ifstream in(file(applicationSupport), std::ios::binary);
    if (!in) return {};
    std::string bytes;
    bytes.resize(kMaxFileBytes + 1);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    if (bytes.size() > kMaxFileBytes) return {};
    return decode(bytes).value_or(WidgetSnapshot{});
}

}  // namespace pontil

#include "Pontil/share/ShareRequest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "Pontil/platform/Paths.h"
#include "Pontil/platform/Workspace.h"
#include "Pontil/share/Activity.h"
#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/JSONValue.h"

namespace pontil {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string uppered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// The code points of Unicode's White_Space property.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Whether the UTF-8 text holds white space; a malformed sequence counts as
// none (it is not a space either).
bool hasWhiteSpace(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC0 ? 2
                                       : 1;
        if (i + length > text.size()) length = 1;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) c = (c << 6) | (text[i + k] & 0x3F);
        if (isWhiteSpace(c)) return true;
        i += length;
    }
    return false;
}

// A whole text that is one http(s) address: the scheme in any case, then at
// least one character and no white space.
bool isWebAddress(std::string_view text) {
    for (std::string_view prefix : {"http://", "https://"}) {
        if (text.size() > prefix.size() && lowered(text.substr(0, prefix.size())) == prefix &&
            !hasWhiteSpace(text.substr(prefix.size())))
            return true;
    }
    return false;
}

bool isUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// `file` with every link resolved, when that is a regular file inside the
// already resolved folder `inside`.
std::optional<std::filesystem::path> regularFileIn(const std::filesystem::path& file,
                                                   const std::filesystem::path& inside) {
    std::error_code error;
    auto real = std::filesystem::canonical(file, error);
    if (error || !std::filesystem::is_regular_file(real, error)) return std::nullopt;
    auto [end, at] = std::mismatch(inside.begin(), inside.end(), real.begin(), real.end());
    if (end != inside.end() || at == real.end()) return std::nullopt;
    return real;
}

}  // namespace

std::optional<std::string> ShareRequest::text() const {
    if (texts.empty()) return std::nullopt;
    for (const auto& text : texts)
        if (isWebAddress(text)) return text;
    std::string joined = texts.front();
    for (size_t i = 1; i < texts.size(); ++i) joined += "\n" + texts[i];
    return joined;
}

std::filesystem::path ShareRequest::inbox(const Paths& paths) {
    return paths.applicationSupport() / "Shares";
}

std::filesystem::path ShareRequest::attachments(const std::filesystem::path& inbox) {
    return inbox / "Attachments";
}

std::string ShareRequest::encoded() const {
    JSONArray urls, strings;
    for (const auto& file : files) urls.emplace_back(fileUrl(file));
    for (const auto& text : texts) strings.emplace_back(text);
    JSONObject object{{"files", JSONValue(std::move(urls))},
                      {"texts", JSONValue(std::move(strings))}};
    std::string out;
    JSONValue::encodeObject(out, object);
    return out;
}

std::optional<ShareRequest> ShareRequest::decoded(std::string_view json) {
    auto value = JSONValue::decode(json);
    const JSONObject* object = value ? value->asObject() : nullptr;
    if (!object) return std::nullopt;
    auto files = object->find("files"), texts = object->find("texts");
    if (files == object->end() || texts == object->end()) return std::nullopt;
    const JSONArray* urls = files->second.asArray();
    const JSONArray* strings = texts->second.asArray();
    if (!urls || !strings) return std::nullopt;
    ShareRequest request;
    for (const auto& url : *urls) {
        const std::string* text = url.asString();
        if (!text) return std::nullopt;
        // Only local files are kept; other URLs are dropped by the caller's
        // rule, so they are skipped here rather than failing the record. A
        // URL without "//" or with a query or fragment names no file here.
        auto path = localFileOf(*text, {});
        request.files.push_back(path ? *path : std::filesystem::path());
    }
    for (const auto& text : *strings) {
        const std::string* string = text.asString();
        if (!string) return std::nullopt;
        request.texts.push_back(*string);
    }
    return request;
}

std::string ShareRequest::save(const std::filesystem::path& inbox) const {
    // The folder is private: records name what the user shares.
    if (auto made = makePrivateFolder(inbox); !made)
        throw std::system_error(made.error().fileError().value_or(EIO), std::generic_category(),
                                made.error().description());
    std::string id = uppered(Activity::newId());
    auto target = inbox / (id + ".json");
    if (auto failed = replaceFile(target, encoded()))
        throw std::system_error(failed->code, std::generic_category(), target.string());
    return std::string(scheme) + "://share/" + id;
}

std::optional<ShareRequest> ShareRequest::take(std::string_view url,
                                               const std::filesystem::path& inbox) {
    const std::string prefix = std::string(scheme) + "://share";
    if (url.substr(0, prefix.size()) != prefix) return std::nullopt;
    auto rest = url.substr(prefix.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;  // a longer host
    auto end = rest.find_first_of("?#");
    auto path = rest.substr(0, end);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto last = path.substr(path.rfind('/') + 1);
    if (!isUuid(last)) return std::nullopt;

    auto file = inbox / (uppered(std::string(last)) + ".json");
    auto bytes = BoundedFile::readText(file, maxRecordBytes, BoundedFile::Links::refuse);
    ::unlink(file.c_str());
    if (!bytes) return std::nullopt;
    auto request = decoded(*bytes);
    if (!request) return std::nullopt;

    // The resolved path is kept, so a link swapped in later is not followed.
    bool hadFiles = !request->files.empty();
    std::error_code error;
    auto folder = std::filesystem::canonical(attachments(inbox), error);
    std::vector<std::filesystem::path> kept;
    for (const auto& file : request->files) {
        auto real = error || file.empty() ? std::nullopt : regularFileIn(file, folder);
        if (real) kept.push_back(*real);
    }
    request->files = std::move(kept);
    if (hadFiles && request->isEmpty()) return std::nullopt;
    return request;
}

}  // namespace pontil

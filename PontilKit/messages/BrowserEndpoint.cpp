#include "PontilKit/messages/BrowserEndpoint.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdio>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/JSONValue.h"
#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/messages/BrowserEvents.h"

namespace pontil {

namespace fs = std::filesystem;

namespace {

// An endpoint file is a few dozen bytes; anything far larger is not one.
constexpr size_t kMaxBrowserEndpointFile = 4096;

}  // namespace

std::optional<BrowserEndpoint> BrowserEndpoint::fromJson(std::string_view text) {
    auto value = JSONValue::decode(text);
    auto* object = value ? value->asObject() : nullptr;
    if (!object) return std::nullopt;
    auto port = object->find("port");
    auto token = object->find("token");
    if (port == object->end() || token == object->end()) return std::nullopt;
    auto number = port->second.intValue();
    auto* secret = token->second.asString();
    if (!number || *number < 1 || *number > 65535 || !secret || secret->empty())
        return std::nullopt;
    return BrowserEndpoint{uint16_t(*number), *secret};
}

std::string BrowserEndpoint::json() const {
    return BrowserEvents::encode({{"port", JSONValue(int64_t(port))}, {"token", JSONValue(token)}});
}

std::string BrowserEndpoint::helloLine() const {
    return BrowserEvents::encode({{"token", JSONValue(token)}});
}

bool BrowserEndpoint::accepts(std::string_view line) const {
    auto value = JSONValue::decode(line);
    auto* object = value ? value->asObject() : nullptr;
    if (!object) return false;
    auto found = object->find("token");
    if (found == object->end()) return false;
    auto* given = found->second.asString();
    if (!given || given->size() != token.size()) return false;
    return CRYPTO_memcmp(given->data(), token.data(), token.size()) == 0;
}

fs::path BrowserEndpoint::file(const PhoneDriveMessage::Environment& environment) {
    return PhoneDriveMessage::folder(environment).parent_path() / "Browser" / "endpoint.json";
}

std::optional<BrowserEndpoint> BrowserEndpoint::load(const fs::path& file) {
    // Only the user's own file: another user's would send the browser's
    // messages to a program of theirs.
    auto read = BoundedFile::read(file, kMaxBrowserEndpointFile, BoundedFile::Links::follow,
                                  BoundedFile::Owner::user);
    return read.whole() ? fromJson(read.text) : std::nullopt;
}

Result<void> BrowserEndpoint::save(const fs::path& file) const {
    if (auto made = makePrivateFolder(file.parent_path()); !made) return made;
    // A link there (a dotfiles manager's) stays and goes on naming the file,
    // followed only through folders of the user's no other user may change.
    if (auto failed = replaceLinkedFile(file, json(), 0600))
        return Unexpected(ProtocolError("could not write the browser endpoint file: " + *failed));
    return {};
}

std::string BrowserEndpoint::newToken() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw ProtocolError("the system's random source failed");
    std::string token;
    char pair[3];
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        token += pair;
    }
    return token;
}

}  // namespace pontil

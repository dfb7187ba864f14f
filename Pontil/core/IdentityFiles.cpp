#include "Pontil/core/IdentityFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <stdexcept>
#include <system_error>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/ProtocolError.h"

namespace pontil {

namespace {

// A certificate or a key is a few kilobytes; a larger file is none of ours.
constexpr size_t kMaxIdentityFileBytes = 64 * 1024;

// Replaced whole and owner-only: nothing in the file's place (a FIFO, a
// link) is opened to be written through, and nothing of ours is left for
// other users to read.
void replaceWhole(const std::filesystem::path& file, std::string_view bytes) {
    if (auto failed = replaceFile(file, bytes))
        throw std::system_error(failed->code, std::generic_category(),
                                "could not write " + file.string());
}

}  // namespace

std::string IdentityFiles::storedDeviceId(Defaults& defaults, const std::filesystem::path& folder,
                                          IdFrom* from) {
    IdFrom ignored;
    IdFrom& source = from ? *from : ignored;
    source = IdFrom::settings;
    if (auto stored = defaults.string(deviceIdKey)) return *stored;
    std::string id;
    auto read = BoundedFile::read(folder / certificateFile, kMaxIdentityFileBytes);
    if (read.whole())
        if (auto named = DeviceCertificate::commonName(
                std::span(reinterpret_cast<const uint8_t*>(read.text.data()), read.text.size()));
            named && !named->empty()) {
            id = *named;
            source = IdFrom::certificate;
        }
    if (id.empty()) {
        id = DeviceIdentity::newDeviceId();
        source = read.found == BoundedFile::Found::missing ? IdFrom::fresh : IdFrom::made;
    }
    // A certificate out of reach may name the id every paired device knows:
    // a new one stored now would stand for a new pair once it is back. The
    // link cannot start without it anyway.
    if (!defaults.keptInMemory() && !read.unreadable()) defaults.set(deviceIdKey, JSONValue(id));
    return id;
}

DeviceIdentity IdentityFiles::formIdentity(std::string deviceId, const HostInfo& host) {
    DeviceIdentity identity;
    identity.deviceId = std::move(deviceId);
    const std::string fallback = "Computer";
    identity.deviceName =
        DeviceIdentity::sanitizeName(host.localizedName().value_or(fallback), fallback);
    identity.deviceType = host.isLaptop() ? DeviceType::laptop : DeviceType::desktop;
    identity.protocolVersion = protocolVersion;
    identity.incomingCapabilities = Capabilities::mvp();
    identity.outgoingCapabilities = Capabilities::mvp();
    identity.features = PhoneFeatures::all();
    return identity;
}

std::shared_ptr<const DeviceCertificate> IdentityFiles::loadCertificate(
    const std::filesystem::path& folder, const std::string& deviceId,
    std::chrono::system_clock::time_point now, bool writeNew) {
    createFolder(folder);
    std::string der, pem;
    bool both = true;
    for (auto [name, text] : {std::pair{certificateFile, &der}, std::pair{keyFile, &pem}}) {
        auto read = BoundedFile::read(folder / name, kMaxIdentityFileBytes);
        // Out of reach is not missing: the key every paired device knows
        // may be in there, and a new one would cost each of them its pairing.
        if (read.unreadable())
            throw std::runtime_error("could not read " + (folder / name).string() + " (" +
                                     read.why + "); this computer's identity is left as it is");
        both = both && read.whole();
        *text = std::move(read.text);
    }
    if (both)
        if (auto loaded = tryLoad(der, pem, deviceId)) return loaded;
    auto made =
        std::make_shared<const DeviceCertificate>(DeviceCertificate::generate(deviceId, now));
    if (!writeNew) return made;
    // The certificate goes first: a failure between the two writes leaves a
    // new certificate beside the old key, a pair that fails to load and is
    // made anew at the next start.
    writeCertificate(folder / certificateFile, made->certificateDER());
    writeKey(folder / keyFile, made->privateKeyPEM());
    return made;
}

std::shared_ptr<const DeviceCertificate> IdentityFiles::tryLoad(const std::string& der,
                                                                const std::string& pem,
                                                                const std::string& deviceId) {
    try {
        auto certificate = std::make_shared<const DeviceCertificate>(
            std::vector<uint8_t>(der.begin(), der.end()), pem);
        if (certificate->deviceId() != deviceId) return nullptr;
        return certificate;
    } catch (const ProtocolError&) {
        return nullptr;
    }
}

void IdentityFiles::createFolder(const std::filesystem::path& folder) {
    if (auto made = makePrivateFolder(folder); !made)
        throw std::runtime_error("could not create the folder " + folder.string() + ": " +
                                 made.error().description());
}

void IdentityFiles::writeCertificate(const std::filesystem::path& file,
                                     const std::vector<uint8_t>& der) {
    replaceWhole(file, std::string_view(reinterpret_cast<const char*>(der.data()), der.size()));
}

void IdentityFiles::writeKey(const std::filesystem::path& file, const std::string& pem) {
    replaceWhole(file, pem);
}

}  // namespace pontil

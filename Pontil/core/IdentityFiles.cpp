#include "Pontil/core/IdentityFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/ProtocolError.h"

namespace pontil {

namespace {

std::system_error failure(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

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

std::string IdentityFiles::storedDeviceId(Defaults& defaults) {
    if (auto stored = defaults.string(deviceIdKey)) return *stored;
    std::string id = DeviceIdentity::newDeviceId();
    defaults.set(deviceIdKey, JSONValue(id));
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
    std::chrono::system_clock::time_point now) {
    createFolder(folder);
    if (auto loaded = tryLoad(folder, deviceId)) return loaded;
    auto made =
        std::make_shared<const DeviceCertificate>(DeviceCertificate::generate(deviceId, now));
    // The certificate goes first: a failure between the two writes leaves a
    // new certificate beside the old key, a pair that fails to load and is
    // made anew at the next start.
    writeCertificate(folder / certificateFile, made->certificateDER());
    writeKey(folder / keyFile, made->privateKeyPEM());
    return made;
}

std::shared_ptr<const DeviceCertificate> IdentityFiles::tryLoad(const std::filesystem::path& folder,
                                                                const std::string& deviceId) {
    auto der = BoundedFile::readText(folder / certificateFile, kMaxIdentityFileBytes);
    auto pem = BoundedFile::readText(folder / keyFile, kMaxIdentityFileBytes);
    if (!der || !pem) return nullptr;
    try {
        auto certificate = std::make_shared<const DeviceCertificate>(
            std::vector<uint8_t>(der->begin(), der->end()), *pem);
        if (certificate->deviceId() != deviceId) return nullptr;
        return certificate;
    } catch (const ProtocolError&) {
        return nullptr;
    }
}

void IdentityFiles::createFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error)
        throw std::system_error(error,
                                "could not create the folder " + folder.parent_path().string());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw failure("could not create the folder " + folder.string());
    if (!std::filesystem::is_directory(folder, error))
        throw std::system_error(std::make_error_code(std::errc::not_a_directory),
                                "could not create the folder " + folder.string());
}

void IdentityFiles::writeCertificate(const std::filesystem::path& file,
                                     const std::vector<uint8_t>& der) {
    replaceWhole(file, std::string_view(reinterpret_cast<const char*>(der.data()), der.size()));
}

void IdentityFiles::writeKey(const std::filesystem::path& file, const std::string& pem) {
    replaceWhole(file, pem);
}

}  // namespace pontil

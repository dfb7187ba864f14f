#include "Pontil/core/IdentityFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/ProtocolError.h"

namespace pontil {

namespace {

std::system_error failure(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

std::optional<std::string> readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& file) {
    if (int error = writeFully(fd, bytes)) {
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "could not write " + file.string());
    }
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
    auto der = readAll(folder / certificateFile);
    auto pem = readAll(folder / keyFile);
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
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw failure("could not write " + file.string());
    writeAll(fd, std::string_view(reinterpret_cast<const char*>(der.data()), der.size()), file);
    if (::close(fd) != 0) throw failure("could not write " + file.string());
}

void IdentityFiles::writeKey(const std::filesystem::path& file, const std::string& pem) {
    if (auto failed = replaceFile(file, pem))
        throw std::system_error(failed->code, std::generic_category(),
                                "could not write " + file.string());
}

}  // namespace pontil

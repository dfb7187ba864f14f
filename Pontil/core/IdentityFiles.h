#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Pontil/platform/HostInfo.h"
#include "PontilKit/base/Defaults.h"
#include "PontilKit/link/DeviceCertificate.h"
#include "PontilKit/link/DeviceIdentity.h"

namespace pontil {

// This computer's identity and the two files that hold its certificate:
// "device.crt" (DER) and "device.key" (PKCS#1 PEM) in the Application
// Support folder.
class IdentityFiles {
  public:
    static constexpr std::string_view deviceIdKey = "deviceId";
    static constexpr std::string_view certificateFile = "device.crt";
    static constexpr std::string_view keyFile = "device.key";
    static constexpr int64_t protocolVersion = 8;

    // Where the device id came from: the settings, the certificate, made
    // beside a certificate that names none, or made where there is no
    // certificate at all (no identity yet).
    enum class IdFrom { settings, certificate, made, fresh };

    // The id stored under "deviceId", used as stored. Without one (a new
    // home, or settings that are missing, malformed or out of reach) the
    // certificate in `folder` names it, since a new id would stand for a new
    // pair and every paired device knows this one; only without a readable
    // certificate is a new id made. The id is stored unless the settings are
    // kept in memory only or the certificate is there but out of reach.
    // `from`, when given, says which it was.
    static std::string storedDeviceId(Defaults& defaults, const std::filesystem::path& folder,
                                      IdFrom* from = nullptr);

    // This computer as other devices see it: the host's name cleaned (with
    // "Mac" when nothing is left), laptop or desktop, every capability and
    // feature, no TCP port (the link fills it in).
    static DeviceIdentity formIdentity(std::string deviceId, const HostInfo& host);

    // Loads the pair in `folder`, or makes, writes and returns a new one when
    // a file is missing, the pair does not load (garbage, a certificate
    // beside another certificate's key) or it names another id. A file that
    // is there but cannot be read whole (no permission, a FIFO, a dangling
    // link, too large) is never replaced: it throws, naming the file, since
    // the key every paired device knows may be in it. With `writeNew` false
    // a new pair is only returned, not written (an identity for this run).
    // Creates the folder (0700) when missing. Throws std::exception with a
    // description on any failure. Blocking: call it on a worker thread.
    static std::shared_ptr<const DeviceCertificate> loadCertificate(
        const std::filesystem::path& folder, const std::string& deviceId,
        std::chrono::system_clock::time_point now, bool writeNew = true);

  private:
    static std::shared_ptr<const DeviceCertificate> tryLoad(const std::string& der,
                                                            const std::string& pem,
                                                            const std::string& deviceId);
    static void createFolder(const std::filesystem::path& folder);
    static void writeCertificate(const std::filesystem::path& file,
                                 const std::vector<uint8_t>& der);
    // Writes through a temporary file that is 0600 from its creation, so the
    // key is never readable by others, then fsync and rename.
    static void writeKey(const std::filesystem::path& file, const std::string& pem);
};

}  // namespace pontil

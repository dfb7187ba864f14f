#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Pontil/platform/HostInfo.h"

namespace pontil {

// The host's name and form from the files systemd-hostnamed keeps: the
// pretty host name from /etc/machine-info (what hostname1 reports as
// PrettyHostname), else the kernel's host name; portable when machine-info's
// CHASSIS says so, else when the DMI chassis type is a portable one.
// Reading the files directly works without a system bus. Any thread.
class LinuxHostInfo final : public HostInfo {
  public:
    using HostName = std::function<std::optional<std::string>()>;

    // `root` prefixes every file read ("/" on a real system; tests point it
    // at a folder of fake files). `hostName` answers the kernel's host name.
    explicit LinuxHostInfo(std::filesystem::path root = "/", HostName hostName = kernelHostName);

    std::optional<std::string> localizedName() const override;
    bool isLaptop() const override;

    static std::optional<std::string> kernelHostName();
    // The unquoted value of KEY= in an os-release style file's text.
    static std::optional<std::string> envFileValue(const std::string& text, const std::string& key);
    // SMBIOS chassis types of portable machines.
    static bool isPortableChassisType(int type);
    static bool isPortableChassisName(const std::string& name);

  private:
    std::optional<std::string> machineInfo(const std::string& key) const;

    std::filesystem::path root_;
    HostName hostName_;
};

}  // namespace pontil

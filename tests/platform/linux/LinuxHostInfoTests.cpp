#include <gtest/gtest.h>

#include "Pontil/platform/linux/LinuxHostInfo.h"
#include "tests/core/CoreTestSupport.h"

namespace pontil {
namespace {

using test::TempFolder;
using test::writeFile;

// The host files that name this computer and its form, as fake trees.
TEST(IdentityFilesHost, NameFromMachineInfoElseTheKernelName) {
    struct Case {
        const char* name;
        std::optional<std::string> machineInfo;
        std::optional<std::string> kernel;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"pretty name, quoted", "PRETTY_HOSTNAME=\"Kim's \\\"Work\\\" Laptop\"\n", "kim-work",
         "Kim's \"Work\" Laptop"},
        {"pretty name, single quotes", "ICON_NAME=computer\nPRETTY_HOSTNAME='Desk 2'\n", "desk",
         "Desk 2"},
        {"pretty name, bare", "PRETTY_HOSTNAME=Studio\n", "studio", "Studio"},
        {"empty pretty name", "PRETTY_HOSTNAME=\"\"\n", "kernel-name", "kernel-name"},
        {"no machine-info", std::nullopt, "kernel-name", "kernel-name"},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        if (c.machineInfo) writeFile(root.path() / "etc/machine-info", *c.machineInfo);
        LinuxHostInfo host(root.path(), [&] { return c.kernel; });
        EXPECT_EQ(host.localizedName(), c.expected);
    }
}

TEST(IdentityFilesHost, LaptopFromChassis) {
    struct Case {
        const char* name;
        std::optional<std::string> machineInfo;
        std::optional<std::string> dmiType;
        bool laptop;
    };
    const Case cases[] = {
        {"notebook", std::nullopt, "10\n", true},
        {"laptop", std::nullopt, "9\n", true},
        {"convertible", std::nullopt, "31\n", true},
        {"desktop", std::nullopt, "3\n", false},
        {"tower", std::nullopt, "7\n", false},
        {"garbage", std::nullopt, "laptop\n", false},
        {"no DMI at all", std::nullopt, std::nullopt, false},
        {"machine-info wins over DMI", "CHASSIS=desktop\n", "10\n", false},
        {"machine-info says laptop", "CHASSIS=laptop\n", "3\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        if (c.machineInfo) writeFile(root.path() / "etc/machine-info", *c.machineInfo);
        if (c.dmiType) writeFile(root.path() / "sys/class/dmi/id/chassis_type", *c.dmiType);
        EXPECT_EQ(LinuxHostInfo(root.path()).isLaptop(), c.laptop);
    }
}

}  // namespace
}  // namespace pontil

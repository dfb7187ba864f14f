#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>

#include "Pontil/platform/linux/QuickRenderer.h"
#include "Pontil/platform/linux/SessionBusAddress.h"
#include "PontilKit/base/ChildEnvironment.h"
#include "tests/support/ChildReport.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;

// A listening socket file at `path`, closed with the object.
class SocketFile {
  public:
    explicit SocketFile(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SocketFile() { ::close(fd_); }
    bool bound() const { return bound_; }

  private:
    int fd_;
    bool bound_ = false;
};

// What the bus library would reach without starting a bus: the variable's
// address, else the runtime folder's socket; nothing where it would start
// one.
TEST(SessionBusAddress, KnowsOnlyABusTheLibraryWouldFindWithoutStartingOne) {
    test::TempFolder folder;
    const auto withSocket = folder.path() / "with socket, here";
    const auto withFile = folder.path() / "with-file";
    const auto empty = folder.path() / "empty";
    for (const auto& made : {withSocket, withFile, empty}) fs::create_directories(made);
    SocketFile socket(withSocket / "bus");
    ASSERT_TRUE(socket.bound());
    test::writeFile(withFile / "bus", "not a socket");
    const std::string escaped =
        "unix:path=" + folder.path().string() + "/with%20socket%2c%20here/bus";

    const struct {
        const char* what;
        std::map<std::string, std::string> variables;
        std::optional<std::string> address;
    } cases[] = {
        {"an address given", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/x"}}, "unix:path=/x"},
        {"the runtime folder's socket", {{"XDG_RUNTIME_DIR", withSocket.string()}}, escaped},
        {"an empty address and the runtime folder's socket",
         {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", withSocket.string()}},
         escaped},
        {"a runtime folder without a socket", {{"XDG_RUNTIME_DIR", empty.string()}}, {}},
        {"a file that is no socket", {{"XDG_RUNTIME_DIR", withFile.string()}}, {}},
        {"a relative runtime folder", {{"XDG_RUNTIME_DIR", "run"}}, {}},
        {"nothing at all", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto known = SessionBusAddress::known([&](std::string_view name) {
            auto found = c.variables.find(std::string(name));
            return found == c.variables.end() ? std::nullopt
                                              : std::optional<std::string>(found->second);
        });
        EXPECT_EQ(known, c.address);
    }
}

// `name` in this process and in what a child would get: "own | child".
std::string settingHereAndForChildren(const std::string& name) {
    const char* here = std::getenv(name.c_str());
    std::string child = "none";
    for (const auto& entry : ChildEnvironment::entries())
        if (entry.rfind(name + "=", 0) == 0) child = entry.substr(name.size() + 1);
    return std::string(here ? here : "none") + " | " + child;
}

// Where no bus of the user's is known, the program names an address no bus
// can listen on, never a socket another user made in a runtime folder
// others may write in; the programs it starts get the address as it was.
TEST(SessionBusAddress, NamesNoOtherUsersBusAndKeepsTheMadeUpAddressToItself) {
    test::TempFolder folder;
    const auto others = folder.path() / "others", mine = folder.path() / "mine";
    for (const auto& made : {others, mine}) fs::create_directories(made);
    SocketFile otherSocket(others / "bus"), mySocket(mine / "bus");
    ASSERT_TRUE(otherSocket.bound() && mySocket.bound());
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((others / "bus").c_str(), 65534, 65534), 0);
    }
    const std::string nowhere = SessionBusAddress::kNowhere;
    const struct {
        const char* what;
        const char* address;  // DBUS_SESSION_BUS_ADDRESS before, if set
        fs::path runtime;
        std::string expected;
    } cases[] = {
        {"another user's socket", nullptr, others, nowhere + " | none"},
        {"no runtime folder's socket", nullptr, folder.path(), nowhere + " | none"},
        {"the user's own socket", nullptr, mine, "none | none"},
        {"an address given", "unix:path=/x", others, "unix:path=/x | unix:path=/x"},
    };
    for (const auto& c : cases) {
        if (!root && c.runtime == others && !c.address) continue;
        SCOPED_TRACE(c.what);
        EXPECT_EQ(test::reportFromChild([&] {
                      if (c.address)
                          ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
                      else
                          ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
                      ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
                      SessionBusAddress::neverStartOne();
                      return settingHereAndForChildren("DBUS_SESSION_BUS_ADDRESS");
                  }),
                  c.expected);
    }
}

// The drawing setting made for the program's own windows stays set for its
// whole life (its threads may read it) and never reaches the programs it
// starts; one the user made is left as it is, for both.
TEST(SessionBusAddress, TheProgramsOwnDrawingSettingStaysWithTheProgram) {
    const std::string name = "QT_QPA_UPDATE_IDLE_TIME";
    EXPECT_EQ(test::reportFromChild([&] {
                  ::unsetenv(name.c_str());
                  QuickRenderer::prepare();
                  return settingHereAndForChildren(name);
              }),
              "0 | none");
    EXPECT_EQ(test::reportFromChild([&] {
                  ::setenv(name.c_str(), "5", 1);
                  QuickRenderer::prepare();
                  return settingHereAndForChildren(name);
              }),
              "5 | 5");
}

}  // namespace
}  // namespace pontil

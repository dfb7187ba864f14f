#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>

#include "Pontil/platform/linux/SessionBusAddress.h"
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

}  // namespace
}  // namespace pontil

#include "Pontil/platform/linux/XdgWorkspace.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "PontilKit/base/ChildEnvironment.h"

namespace pontil {

namespace {

struct SettingsProgram {
    const char* name;
    std::vector<std::string> arguments;
};

// The firewall's own tools first, as the banner asks the user to let the
// program through the firewall; then the desktops' settings, at their
// network page where they take one.
const SettingsProgram kNetworkSettingsPrograms[] = {
    {"firewall-config", {}},        {"gufw", {}},
    {"xfce4-settings-manager", {}}, {"gnome-control-center", {"network"}},
    {"systemsettings", {}},
};

// The first executable file named `name` in the colon-separated `folders`.
std::optional<std::filesystem::path> findProgram(const std::string& name,
                                                 const std::string& folders) {
    size_t at = 0;
    while (at <= folders.size()) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(at, end - at);
        at = end + 1;
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

}  // namespace

bool XdgWorkspace::start(std::vector<std::string> arguments, std::function<void(bool)> exited) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ChildEnvironment environment;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environment.get()) != 0)
        return false;
    // The opener may wait for the browser; reap it off the main thread.
    std::thread([pid, exited = std::move(exited)] {
        int status = 0;
        pid_t got = 0;
        while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (exited) exited(got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }).detach();
    return true;
}

bool XdgWorkspace::spawn(const std::string& url, std::function<void(bool)> exited) {
    // "--" is not understood by xdg-open; an address never starts with "-"
    // once its scheme was checked, so it cannot pass for an option.
    if (url.empty() || url.front() == '-') return false;
    return start({opener_, url}, std::move(exited));
}

bool XdgWorkspace::open(const std::string& url) {
    return spawn(url, nullptr);
}

void XdgWorkspace::openFile(const std::filesystem::path& file,
                            std::function<void(bool opened)> done) {
    if (!spawn(fileUrl(file), done)) done(false);
}

void XdgWorkspace::reveal(const std::filesystem::path& file) {
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("ShowItems"));
    call << QStringList{QString::fromStdString(fileUrl(file))} << QString();
    // No answer is awaited: a missing file manager is nothing to report.
    if (busAddress_.empty()) {
        QDBusConnection::sessionBus().send(call);
        return;
    }
    const auto address = QString::fromStdString(busAddress_);
    QDBusConnection::connectToBus(address, address).send(call);
}

bool XdgWorkspace::openNetworkSettings() {
    const char* path = std::getenv("PATH");
    const std::string folders = searchPath_ ? *searchPath_ : std::string(path ? path : "");
    for (const auto& program : kNetworkSettingsPrograms) {
        auto found = findProgram(program.name, folders);
        if (!found) continue;
        std::vector<std::string> argv = {found->string()};
        argv.insert(argv.end(), program.arguments.begin(), program.arguments.end());
        return start(std::move(argv), nullptr);
    }
    if (!saidNoSettings_.exchange(true))
        log_.info(
            "No firewall or network settings program to open (firewall-config, gufw, "
            "xfce4-settings-manager, gnome-control-center, systemsettings)");
    return false;
}

}  // namespace pontil

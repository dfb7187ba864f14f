#include "Pontil/platform/linux/XdgWorkspace.h"

#include <spawn.h>
#include <sys/wait.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <cerrno>
#include <thread>

extern char** environ;

namespace pontil {

bool XdgWorkspace::spawn(const std::string& url, std::function<void(bool)> exited) {
    // "--" is not understood by xdg-open; an address never starts with "-"
    // once its scheme was checked, so it cannot pass for an option.
    if (url.empty() || url.front() == '-') return false;
    std::string program = opener_, argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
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

}  // namespace pontil

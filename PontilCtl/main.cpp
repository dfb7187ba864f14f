// pontil-ctl: the running Pontil's intents for scripts and the desktop's
// actions, over the session bus. One command per run; the answer goes to
// standard output (the battery as a bare integer), a failure's text to
// standard error with exit status 1. Files are checked before anything is
// sent.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <optional>

#include "Pontil/platform/linux/SessionBusAddress.h"

namespace {

const char kService[] = "com.varnholt.pontil";
const char kPath[] = "/com/varnholt/pontil";
const char kInterface[] = "com.varnholt.pontil.Intents";
// Sending large files waits for their copies to be written.
constexpr int kTimeoutMs = 120000;

struct PathlessFile {
    QString name;
    QDBusUnixFileDescriptor fd;
};

}  // namespace

Q_DECLARE_METATYPE(PathlessFile)

namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const PathlessFile& file) {
    arg.beginStructure();
    arg << file.name << file.fd;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PathlessFile& file) {
    arg.beginStructure();
    arg >> file.name >> file.fd;
    arg.endStructure();
    return arg;
}

int usage() {
    std::fputs(
        "usage: pontil-ctl [--phone ID] COMMAND\n"
        "  ring | send-clipboard | mirror | battery\n"
        "  send-text TEXT\n"
        "  send-files [--name NAME] FILE...   (\"-\": standard input, sent as NAME)\n"
        "  phones [ID...]                     (paired devices: id, a tab, name)\n"
        "With no --phone, the primary device.\n",
        stderr);
    return 2;
}

int fail(const QString& why) {
    std::fprintf(stderr, "%s\n", why.toUtf8().constData());
    return 1;
}

// Why a path cannot be sent as a file, if it cannot.
std::optional<QString> unsendable(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return "No such file: " + path;
    if (info.isDir()) return "Not a file: " + path + " is a folder";
    if (!info.isFile()) return "Not a file: " + path;
    if (!info.isReadable()) return "Cannot read " + path;
    return std::nullopt;
}

void print(const QString& text) {
    std::fputs((text + "\n").toUtf8().constData(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // A bus started here would start a second Pontil beside the user's.
    pontil::SessionBusAddress::neverStartOne();
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<PathlessFile>();
    qDBusRegisterMetaType<QList<PathlessFile>>();

    QStringList args = app.arguments().mid(1);
    QString phone;
    if (args.size() >= 2 && args[0] == "--phone") {
        phone = args[1];
        args = args.mid(2);
    }
    if (args.isEmpty()) return usage();
    const QString command = args.takeFirst();

    QDBusMessage call;
    auto method = [&](const char* name) {
        call = QDBusMessage::createMethodCall(kService, kPath, kInterface, name);
    };
    if (command == "ring" || command == "send-clipboard" || command == "mirror" ||
        command == "battery") {
        if (!args.isEmpty()) return usage();
        method(command == "ring"             ? "Ring"
               : command == "send-clipboard" ? "SendClipboard"
               : command == "mirror"         ? "Mirror"
                                             : "GetBattery");
        call << phone;
    } else if (command == "send-text") {
        if (args.size() != 1) return usage();
        method("SendText");
        call << args[0] << phone;
    } else if (command == "send-files") {
        QString name;
        if (args.size() >= 2 && args[0] == "--name") {
            name = args[1];
            args = args.mid(2);
        }
        if (args.isEmpty()) return usage();
        QStringList paths;
        QList<PathlessFile> data;
        for (const auto& file : args) {
            if (file == "-") {
                data.push_back({name, QDBusUnixFileDescriptor(STDIN_FILENO)});
                continue;
            }
            // Checked here, where the user can still fix it: the running
            // program would only find out once the transfer starts.
            if (auto why = unsendable(file)) return fail(*why);
            paths.push_back(QFileInfo(file).absoluteFilePath());
        }
        method("SendFiles");
        call << paths << QVariant::fromValue(data) << phone;
    } else if (command == "phones") {
        if (args.isEmpty()) {
            method("Entities");
        } else {
            method("EntitiesFor");
            call << args;
        }
    } else {
        return usage();
    }

    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "pontil-ctl: no session bus: %s\n",
                     bus.lastError().message().toUtf8().constData());
        return 1;
    }
    auto reply = bus.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "%s\n", reply.errorMessage().toUtf8().constData());
        return 1;
    }
    if (command == "battery" && !reply.arguments().isEmpty()) {
        print(QString::number(reply.arguments().at(0).toLongLong()));
    } else if (command == "phones" && !reply.arguments().isEmpty()) {
        const auto list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString id, name;
            list.beginStructure();
            list >> id >> name;
            list.endStructure();
            print(id + "\t" + name);
        }
        list.endArray();
    }
    return 0;
}

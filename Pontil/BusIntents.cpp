#include "Pontil/BusIntents.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>

namespace pontil {

namespace {

// One (ss) entry of an entity list: id, then name.
struct BusEntity {
    QString id;
    QString name;
};

}  // namespace
}  // namespace pontil

Q_DECLARE_METATYPE(pontil::BusEntity)

namespace pontil {
namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const BusEntity& entity) {
    arg.beginStructure();
    arg << entity.id << entity.name;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, BusEntity& entity) {
    arg.beginStructure();
    arg >> entity.id >> entity.name;
    arg.endStructure();
    return arg;
}

struct Method {
    const char* name;
    const char* signature;  // of the arguments
};

const Method kMethods[] = {
    {"Ring", "s"},   {"SendClipboard", "s"}, {"SendText", "ss"}, {"SendFiles", "asa(sh)s"},
    {"Mirror", "s"}, {"GetBattery", "s"},    {"Entities", ""},   {"EntitiesFor", "as"},
};

QString errorName(const IntentError& error) {
    switch (error.kind) {
        case IntentError::Kind::noPhone:
            return BusIntents::kNoPhone;
        case IntentError::Kind::noBattery:
            return BusIntents::kNoBattery;
        case IntentError::Kind::fileSystem:
            break;
    }
    return BusIntents::kFiles;
}

void answer(const QDBusMessage& call, const QDBusConnection& bus,
            const AppIntents::Outcome& outcome) {
    if (outcome)
        bus.send(
            call.createErrorReply(errorName(*outcome), QString::fromStdString(outcome->message)));
    else
        bus.send(call.createReply());
}

// Reads a(sh) into pathless files, taking a duplicate of each descriptor.
std::vector<AppIntents::PathlessFile> pathlessFiles(const QVariant& value) {
    std::vector<AppIntents::PathlessFile> files;
    if (!value.canConvert<QDBusArgument>()) return files;
    // Read through a const argument: the non-const calls write.
    const auto arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString name;
        QDBusUnixFileDescriptor fd;
        arg.beginStructure();
        arg >> name >> fd;
        arg.endStructure();
        int own = fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
        files.push_back({name.toStdString(), own});
    }
    arg.endArray();
    return files;
}

}  // namespace

BusIntents::BusIntents(std::shared_ptr<AppIntents> intents) : intents_(std::move(intents)) {
    qDBusRegisterMetaType<BusEntity>();
    qDBusRegisterMetaType<QList<BusEntity>>();
}

QString BusIntents::introspection() {
    QString xml = QString("<interface name=\"%1\">").arg(kInterface);
    auto arg = [](const QString& type, const char* name, const char* direction = "in") {
        return QString("<arg type=\"%1\" name=\"%2\" direction=\"%3\"/>")
            .arg(type, name, direction);
    };
    auto method = [](const char* name, const QString& args) {
        return QString("<method name=\"%1\">%2</method>").arg(name, args);
    };
    xml += method("Ring", arg("s", "phone"));
    xml += method("SendClipboard", arg("s", "phone"));
    xml += method("SendText", arg("s", "text") + arg("s", "phone"));
    xml += method("SendFiles", arg("as", "paths") + arg("a(sh)", "data") + arg("s", "phone"));
    xml += method("Mirror", arg("s", "phone"));
    xml += method("GetBattery", arg("s", "phone") + arg("x", "charge", "out"));
    xml += method("Entities", arg("a(ss)", "phones", "out"));
    xml += method("EntitiesFor", arg("as", "ids") + arg("a(ss)", "phones", "out"));
    return xml + "</interface>";
}

void BusIntents::handle(const QDBusMessage& call, const QDBusConnection& bus) const {
    const QString member = call.member();
    const QString signature = call.signature();
    bool known = false;
    for (const auto& method : kMethods) {
        if (member != method.name) continue;
        known = true;
        if (signature != method.signature) {
            bus.send(call.createErrorReply(QDBusError::InvalidSignature,
                                           member + " takes (" + method.signature + ")"));
            return;
        }
    }
    if (!known) {
        bus.send(call.createErrorReply(QDBusError::UnknownMethod, "no method " + member));
        return;
    }
    const auto args = call.arguments();
    auto phone = [&](int index) -> AppIntents::Phone {
        auto id = args.at(index).toString().toStdString();
        if (id.empty()) return std::nullopt;
        return id;
    };
    if (member == "Ring") return answer(call, bus, intents_->ring(phone(0)));
    if (member == "SendClipboard") return answer(call, bus, intents_->sendClipboard(phone(0)));
    if (member == "Mirror") return answer(call, bus, intents_->mirror(phone(0)));
    if (member == "SendText")
        return answer(call, bus, intents_->sendText(args.at(0).toString().toStdString(), phone(1)));
    if (member == "GetBattery") {
        auto charge = intents_->battery(phone(0));
        if (auto* error = std::get_if<IntentError>(&charge)) return answer(call, bus, *error);
        // The charge as the phone reported it, all 64 bits.
        bus.send(call.createReply(qlonglong(std::get<int64_t>(charge))));
        return;
    }
    if (member == "Entities" || member == "EntitiesFor") {
        std::vector<AppIntents::Entity> entities;
        if (member == "Entities") {
            entities = intents_->paired();
        } else {
            std::vector<std::string> ids;
            for (const auto& id : args.at(0).toStringList()) ids.push_back(id.toStdString());
            entities = intents_->entities(ids);
        }
        QList<BusEntity> list;
        for (const auto& e : entities)
            list.push_back({QString::fromStdString(e.id), QString::fromStdString(e.name)});
        bus.send(call.createReply(QVariant::fromValue(list)));
        return;
    }
    // SendFiles: the copies are written off the main thread; the answer
    // comes once they are and the files are handed to the model.
    std::vector<std::filesystem::path> paths;
    for (const auto& path : args.at(0).toStringList()) paths.emplace_back(path.toStdString());
    call.setDelayedReply(true);
    intents_->sendFiles(std::move(paths), pathlessFiles(args.at(1)), phone(2),
                        [call, bus](AppIntents::Outcome outcome) { answer(call, bus, outcome); });
}

}  // namespace pontil

#include "Pontil/platform/linux/MprisLocalMedia.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace pontil {

namespace {

const QString kPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPlayerProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Long enough for a busy player, short enough that one hung player does not
// hold the phones' requests for long.
constexpr int kCallTimeoutMs = 3000;

// Browsers offer their tabs through the browser companion instead.
bool isBrowser(const QString& service, const QString& identity, const QString& desktopEntry) {
    static const char* const kBrowsers[] = {
        "firefox", "chromium", "chrome", "brave",  "vivaldi",   "opera",
        "msedge",  "epiphany", "falkon", "midori", "librewolf", "plasma-browser-integration"};
    const QString names =
        (service.mid(kPrefix.size()) + " " + identity + " " + desktopEntry).toLower();
    return std::any_of(std::begin(kBrowsers), std::end(kBrowsers),
                       [&](const char* browser) { return names.contains(QLatin1String(browser)); });
}

QVariantMap mapOf(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value);
    return value.toMap();
}

QStringList stringsOf(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QStringList>(value);
    if (value.canConvert<QStringList>()) return value.toStringList();
    return {value.toString()};
}

QString pathOf(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// A flag the player reports, true when it says nothing.
bool flag(const QVariantMap& properties, const char* name) {
    auto found = properties.find(QLatin1String(name));
    return found == properties.end() || found->toBool();
}

}  // namespace

MprisLocalMedia::MprisLocalMedia(QDBusConnection bus) : bus_(std::move(bus)) {}

int64_t MprisLocalMedia::volumePercent(double volume) {
    double percent = volume * 100;
    if (!std::isfinite(percent) || std::fabs(percent) >= 9.2e18) return 0;
    return int64_t(percent);
}

int64_t MprisLocalMedia::millisFromMicros(double micros) {
    double millis = micros / 1000;
    if (!std::isfinite(millis) || std::fabs(millis) >= 9.2e18) return 0;
    return int64_t(millis);
}

int64_t MprisLocalMedia::microsFromMillis(int64_t millis) {
    // A phone's position is any 64-bit number; in microseconds only those up
    // to about 9.2e15 ms fit, and MPRIS has no position before the start.
    constexpr int64_t kMost = std::numeric_limits<int64_t>::max() / 1000;
    return std::clamp<int64_t>(millis, 0, kMost) * 1000;
}

void MprisLocalMedia::start(std::function<void()> changed) {
    {
        std::lock_guard guard(lock_);
        changed_ = std::move(changed);
    }
    bus_.connect(QString(), kPlayerPath, kPlayerProperties, QStringLiteral("PropertiesChanged"),
                 this, SLOT(heard(QDBusMessage)));
    bus_.connect(QString(), kPlayerPath, kPlayer, QStringLiteral("Seeked"), this,
                 SLOT(heard(QDBusMessage)));
    bus_.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                 SLOT(heard(QDBusMessage)));
}

void MprisLocalMedia::heard(const QDBusMessage& message) {
    if (message.member() == QLatin1String("NameOwnerChanged")) {
        auto arguments = message.arguments();
        if (arguments.isEmpty() || !arguments.at(0).toString().startsWith(kPrefix)) return;
    }
    std::function<void()> changed;
    {
        std::lock_guard guard(lock_);
        changed = changed_;
    }
    if (changed) changed();
}

QDBusMessage MprisLocalMedia::call(const QString& service, const QString& interface,
                                   const QString& method, const QList<QVariant>& arguments) {
    auto message = QDBusMessage::createMethodCall(service, kPlayerPath, interface, method);
    message.setArguments(arguments);
    return bus_.call(message, QDBus::Block, kCallTimeoutMs);
}

std::optional<MprisLocalMedia::Found> MprisLocalMedia::read(const QString& service) {
    auto rootReply = call(service, kPlayerProperties, QStringLiteral("GetAll"), {kRoot});
    auto playerReply = call(service, kPlayerProperties, QStringLiteral("GetAll"), {kPlayer});
    if (rootReply.type() != QDBusMessage::ReplyMessage ||
        playerReply.type() != QDBusMessage::ReplyMessage || rootReply.arguments().isEmpty() ||
        playerReply.arguments().isEmpty())
        return std::nullopt;
    auto root = mapOf(rootReply.arguments().at(0));
    auto properties = mapOf(playerReply.arguments().at(0));
    Found found;
    found.service = service;
    found.identity = root.value(QStringLiteral("Identity")).toString();
    if (found.identity.isEmpty()) found.identity = service.mid(kPrefix.size());
    if (isBrowser(service, found.identity, root.value(QStringLiteral("DesktopEntry")).toString()))
        return std::nullopt;
    found.status = properties.value(QStringLiteral("PlaybackStatus")).toString();
    auto metadata = mapOf(properties.value(QStringLiteral("Metadata")));
    found.trackId = pathOf(metadata.value(QStringLiteral("mpris:trackid")));

    MediaPlayer& p = found.player;
    p.name = found.identity.toStdString();
    p.isPlaying = found.status == QLatin1String("Playing");
    p.title = metadata.value(QStringLiteral("xesam:title")).toString().toStdString();
    auto artists = stringsOf(metadata.value(QStringLiteral("xesam:artist")));
    p.artist = artists.isEmpty() ? std::string() : artists.first().toStdString();
    p.album = metadata.value(QStringLiteral("xesam:album")).toString().toStdString();
    QVariant position = properties.value(QStringLiteral("Position"));
    if (!position.isValid()) {
        auto reply = call(service, kPlayerProperties, QStringLiteral("Get"),
                          {kPlayer, QStringLiteral("Position")});
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            position = reply.arguments().at(0).value<QDBusVariant>().variant();
    }
    p.position = millisFromMicros(position.toDouble());
    p.length = millisFromMicros(metadata.value(QStringLiteral("mpris:length")).toDouble());
    if (auto volume = properties.find(QStringLiteral("Volume")); volume != properties.end())
        p.volume = volumePercent(volume->toDouble());
    p.canPlay = p.canPause = p.canGoNext = p.canGoPrevious = true;
    p.canSeek = p.length > 0 && flag(properties, "CanSeek");
    return found;
}

std::vector<MprisLocalMedia::Found> MprisLocalMedia::all() {
    auto reply = bus_.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("ListNames")),
                           QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    QStringList services;
    for (const auto& name : reply.arguments().at(0).toStringList())
        if (name.startsWith(kPrefix)) services.push_back(name);
    services.sort();
    std::vector<Found> found;
    for (const auto& service : services) {
        auto one = read(service);
        if (!one) continue;
        bool named = std::any_of(found.begin(), found.end(),
                                 [&](const Found& f) { return f.identity == one->identity; });
        if (!named) found.push_back(std::move(*one));
    }
    return found;
}

std::vector<MediaPlayer> MprisLocalMedia::players() {
    std::lock_guard guard(calls_);
    std::vector<MediaPlayer> list;
    for (auto& one : all())
        if (one.status != QLatin1String("Stopped")) list.push_back(std::move(one.player));
    return list;
}

QString MprisLocalMedia::playbackStatus(const QString& service) {
    auto reply = call(service, kPlayerProperties, QStringLiteral("Get"),
                      {kPlayer, QStringLiteral("PlaybackStatus")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant().toString();
}

void MprisLocalMedia::awaitStatus(const QString& service, const QString& status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (playbackStatus(service) != status && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void MprisLocalMedia::perform(const MediaRequest& request) {
    if (!request.player) return;
    std::lock_guard guard(calls_);
    auto players = all();
    auto target = std::find_if(players.begin(), players.end(), [&](const Found& f) {
        return f.identity == QString::fromStdString(*request.player);
    });
    if (target == players.end()) return;
    const QString& service = target->service;
    if (request.action) {
        static const char* const kMethods[] = {"PlayPause", "Play",     "Pause",
                                               "Next",      "Previous", "Stop"};
        QString method = QLatin1String(kMethods[int(*request.action)]);
        // Spotify is paused instead of stopped, so it stays ready to resume.
        if (*request.action == MediaAction::stop && target->identity == QLatin1String("Spotify"))
            method = QStringLiteral("Pause");
        const QString before = target->status;
        call(service, kPlayer, method);
        if (method == QLatin1String("Play"))
            awaitStatus(service, QStringLiteral("Playing"));
        else if (method == QLatin1String("Pause"))  // a stopped player stays stopped
            awaitStatus(service,
                        before == QLatin1String("Playing") ? QStringLiteral("Paused") : before);
        else if (method == QLatin1String("Stop"))
            awaitStatus(service, QStringLiteral("Stopped"));
        else if (method == QLatin1String("PlayPause"))
            awaitStatus(service, before == QLatin1String("Playing") ? QStringLiteral("Paused")
                                                                    : QStringLiteral("Playing"));
    }
    if (request.seekTo) {
        qlonglong micros = microsFromMillis(*request.seekTo);
        if (!target->trackId.isEmpty()) {
            call(service, kPlayer, QStringLiteral("SetPosition"),
                 {QVariant::fromValue(QDBusObjectPath(target->trackId)), QVariant(micros)});
        } else {
            call(service, kPlayer, QStringLiteral("Seek"),
                 {QVariant(micros - qlonglong(target->player.position) * 1000)});
        }
    }
    if (request.volume) {
        // MPRIS players take volumes above 1.0 (mpv does), so the range is kept here.
        double volume = double(std::clamp<int64_t>(*request.volume, 0, 100)) / 100;
        call(service, kPlayerProperties, QStringLiteral("Set"),
             {kPlayer, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(volume))});
    }
}

}  // namespace pontil

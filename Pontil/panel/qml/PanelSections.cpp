#include "Pontil/panel/qml/PanelSections.h"

#include "Pontil/panel/DropZoneLook.h"
#include "Pontil/panel/FileDrop.h"
#include "Pontil/panel/NearbyRow.h"
#include "Pontil/share/PontDropButtonLook.h"
#include "Pontil/share/PontDropPromptLook.h"
#include "Pontil/share/PontDropReceiving.h"
#include "Pontil/share/ReceivedFile.h"
#include "Pontil/share/RecentRow.h"
#include "Pontil/ui/RelativeTime.h"

namespace pontil {

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

std::vector<std::string> strings(const QList<QUrl>& urls) {
    std::vector<std::string> out;
    out.reserve(urls.size());
    // Encoded as received, so the one drop rule sees every URL the same way.
    for (const auto& url : urls) out.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    return out;
}

QString toneName(DropZoneLook::Tone tone) {
    switch (tone) {
        case DropZoneLook::Tone::accent:
            return QStringLiteral("accent");
        case DropZoneLook::Tone::secondary:
            return QStringLiteral("secondary");
        case DropZoneLook::Tone::dash:
            break;
    }
    return QStringLiteral("dash");
}

QString kindName(PontDropButtonLook::Kind kind) {
    switch (kind) {
        case PontDropButtonLook::Kind::start:
            return QStringLiteral("start");
        case PontDropButtonLook::Kind::stop:
            return QStringLiteral("stop");
        case PontDropButtonLook::Kind::progress:
            return QStringLiteral("progress");
        case PontDropButtonLook::Kind::sent:
            return QStringLiteral("sent");
        case PontDropButtonLook::Kind::ended:
            break;
    }
    return QStringLiteral("ended");
}

QString trailingName(RecentRow::Trailing trailing) {
    switch (trailing) {
        case RecentRow::Trailing::show:
            return QStringLiteral("show");
        case RecentRow::Trailing::open:
            return QStringLiteral("open");
        case RecentRow::Trailing::spinner:
            return QStringLiteral("spinner");
        case RecentRow::Trailing::percent:
            return QStringLiteral("percent");
        case RecentRow::Trailing::tryAgain:
            return QStringLiteral("tryAgain");
        case RecentRow::Trailing::sendAgain:
            return QStringLiteral("sendAgain");
        case RecentRow::Trailing::none:
            break;
    }
    return QStringLiteral("none");
}

std::chrono::system_clock::time_point timeOf(const QDateTime& date) {
    return std::chrono::system_clock::time_point(
        std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

}  // namespace

template <class T>
void PanelSections::follow(Published<T>& property) {
    int token = property.observe([this](const T&) { bump(); });
    unfollow_.push_back([&property, token] { property.unobserve(token); });
}

PanelSections::PanelSections(Setup setup, QObject* parent)
    : QObject(parent),
      model_(std::move(setup.model)),
      actions_(std::move(setup.actions)),
      workspace_(std::move(setup.workspace)),
      main_(std::move(setup.main)),
      types_(std::move(setup.types)) {
    follow(model_->devices);
    follow(model_->pontDropSends);
    follow(model_->pontDropAsks);
    follow(model_->pontDropReceiving);
    follow(model_->pontDropUntil);
    follow(model_->recent);
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, [this] {
        now_ = QDateTime::currentDateTimeUtc();
        Q_EMIT nowChanged();
    });
}

void PanelSections::setShown(bool shown) {
    if (!shown) {
        tick_.stop();
        return;
    }
    if (tick_.isActive()) return;
    now_ = QDateTime::currentDateTimeUtc();
    Q_EMIT nowChanged();
    tick_.start();
}

void PanelSections::bump() {
    // A row that left the first five forgets that it was expanded.
    std::set<std::string> shown;
    const auto& recent = *model_->recent;
    for (size_t i = 0; i < RecentRow::rowCount(recent.size()); ++i)
        if (expanded_.count(recent[i].id)) shown.insert(recent[i].id);
    expanded_ = std::move(shown);
    ++revision_;
    // A change redraws with the time of the change, so a banner that just
    // appeared counts from now and not from the last tick.
    now_ = QDateTime::currentDateTimeUtc();
    Q_EMIT changed();
    Q_EMIT nowChanged();
}

PanelSections::~PanelSections() {
    for (auto& stop : unfollow_) stop();
}

QVariantMap PanelSections::dropZoneLook(bool targeted, bool hovering) const {
    auto look = DropZoneLook::of(targeted, hovering);
    return {{"text", text(look.text)},
            {"icon", look.icon.index()},
            {"foreground", toneName(look.foreground)},
            {"filled", look.filled},
            {"border", toneName(look.border)},
            {"scale", look.scale}};
}

bool PanelSections::acceptsDrag(const QList<QUrl>& urls) const {
    return FileDrop::accepts(strings(urls));
}

void PanelSections::dropOnZone(const QList<QUrl>& urls, const QString& deviceId) {
    PanelCommands::dropOnZone(*actions_, strings(urls), deviceId.toStdString());
}

void PanelSections::chooseFiles(const QString& deviceId) {
    actions_->chooseFiles(deviceId.toStdString());
}

QVariantList PanelSections::nearbyRows(const QStringList& deviceIds) const {
    QVariantList rows;
    const auto& sends = *model_->pontDropSends;
    for (const auto& wanted : deviceIds) {
        const auto id = wanted.toStdString();
        for (const auto& d : *model_->devices) {
            if (d.id != id) continue;
            NearbyRow row;
            row.pairState = d.pairState;
            row.canPontDrop = d.canPontDrop;
            row.battery = d.battery;
            if (auto send = sends.find(id); send != sends.end())
                row.offer = NearbyRow::Offer{send->second.status(),
                                             send->second.stage == PontDropSend::Stage::waiting};
            rows.push_back(QVariantMap{{"id", wanted},
                                       {"name", text(d.name)},
                                       {"type", text(std::string(d.type.rawValue()))},
                                       {"status", text(row.status())},
                                       {"action", int(row.action())},
                                       {"actionTitle", text(NearbyRow::title(row.action()))},
                                       {"droppable", row.droppable()},
                                       {"pulses", row.pulses()},
                                       {"sections", self()}});
            break;
        }
    }
    return rows;
}

void PanelSections::press(int action, const QString& deviceId) {
    if (action < 0 || action > int(NearbyRow::Action::show)) return;
    PanelCommands::press(*actions_, NearbyRow::Action(action), deviceId.toStdString());
}

void PanelSections::dropOnRow(const QList<QUrl>& urls, const QString& deviceId) {
    PanelCommands::dropOnRow(*actions_, strings(urls), deviceId.toStdString());
}

QVariantMap PanelSections::pontDropButton(const QString& deviceId, const QString& name) const {
    std::optional<PontDropSend> send;
    const auto& sends = *model_->pontDropSends;
    if (auto found = sends.find(deviceId.toStdString()); found != sends.end()) send = found->second;
    auto look = PontDropButtonLook::of(send, name.toStdString());
    return {{"kind", kindName(look.kind)}, {"icon", look.icon.index()},
            {"iconSize", look.iconSize},   {"tooltip", text(look.tooltip)},
            {"fraction", look.fraction},   {"pressable", look.pressable()}};
}

void PanelSections::chooseFilesToPontDrop(const QString& deviceId) {
    actions_->chooseFilesToPontDrop(deviceId.toStdString());
}

void PanelSections::cancelPontDrop(const QString& deviceId) {
    actions_->cancelPontDrop(deviceId.toStdString());
}

QVariantMap PanelSections::firstAsk() const {
    const auto& asks = *model_->pontDropAsks;
    if (asks.empty()) return {};
    const auto& ask = asks.front();
    auto look = PontDropPromptLook::of(ask);
    return {{"offerId", text(ask.offer.id)},
            {"deviceType", text(std::string(ask.deviceType.rawValue()))},
            {"name", text(ask.deviceName)},
            {"title", text(look.title)},
            {"pairing", text(look.pairing.value_or(""))},
            {"icon", look.icon.index()},
            {"summary", text(look.summary)},
            {"detail", text(look.detail.value_or(""))}};
}

void PanelSections::answer(const QString& offerId, bool accept) {
    actions_->answerPontDrop(offerId.toStdString(), accept);
}

QString PanelSections::receiving() const {
    return text(std::string(model_->pontDropReceiving->rawValue()));
}

QVariantList PanelSections::receivingEntries() const {
    QVariantList entries;
    for (const auto& entry : PontDropReceiving::menuEntries())
        entries.push_back(QVariantMap{{"mode", text(std::string(entry.mode.rawValue()))},
                                      {"title", text(entry.title)},
                                      {"checked", entry.mode == *model_->pontDropReceiving},
                                      {"sections", self()}});
    return entries;
}

QString PanelSections::receivingCaption(const QDateTime& now) const {
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
        timeOf(now.isValid() ? now : QDateTime::currentDateTimeUtc()).time_since_epoch());
    return text(PontDropReceiving::caption(*model_->pontDropReceiving, *model_->pontDropUntil,
                                           SysMillis(at)));
}

void PanelSections::setReceiving(const QString& raw) {
    if (auto mode = PontDrop::Receiving::fromRawValue(raw.toStdString()))
        actions_->setPontDropReceiving(*mode);
}

void PanelSections::turnOffReceiving() {
    actions_->setPontDropReceiving(PontDropReceiving::turnOff());
}

QVariantList PanelSections::recentRows(const QDateTime& now) const {
    QVariantList rows;
    const auto& recent = *model_->recent;
    const auto at = timeOf(now.isValid() ? now : QDateTime::currentDateTimeUtc());
    for (size_t i = 0; i < RecentRow::rowCount(recent.size()); ++i) {
        const auto& item = recent[i];
        const auto trailing = RecentRow::trailing(item);
        rows.push_back(QVariantMap{
            {"id", text(item.id)},
            {"title", text(item.title)},
            {"subtitle", text(RecentRow::subtitle(item, RelativeTime::text(item.date, at)))},
            {"icon", item.icon(*types_).index()},
            {"failed", item.kind == Activity::Kind::failed},
            {"hasProgress", item.progress.has_value()},
            {"fraction", item.progress ? item.progress->fraction() : 0.0},
            {"trailing", trailingName(trailing)},
            {"percent", item.progress ? text(RecentRow::percent(*item.progress)) : QString()},
            {"clickOpens", RecentRow::clickOpens(item)},
            {"divider", i + 1 < RecentRow::rowCount(recent.size())},
            {"expanded", expanded_.count(item.id) > 0},
            {"tooltip", text(RecentRow::tooltip(item, expanded_.count(item.id) > 0))},
            {"sections", self()}});
    }
    return rows;
}

const Activity* PanelSections::recentEntry(const QString& id) const {
    for (const auto& item : *model_->recent)
        if (item.id == id.toStdString()) return &item;
    return nullptr;
}

QString PanelSections::recentTooltip(const QString& id, bool expanded) const {
    const Activity* item = recentEntry(id);
    return item ? text(RecentRow::tooltip(*item, expanded)) : QString();
}

QVariantList PanelSections::recentMenu(const QString& id, bool expanded) const {
    QVariantList entries;
    const Activity* item = recentEntry(id);
    if (!item) return entries;
    for (const auto& entry : RecentRow::menu(*item, expanded)) {
        QString command;
        switch (entry.command) {
            case RecentRow::Command::open:
                command = QStringLiteral("open");
                break;
            case RecentRow::Command::reveal:
                command = QStringLiteral("reveal");
                break;
            case RecentRow::Command::separator:
                command = QStringLiteral("separator");
                break;
            case RecentRow::Command::toggle:
                command = QStringLiteral("toggle");
                break;
        }
        entries.push_back(QVariantMap{{"command", command}, {"title", text(entry.title)}});
    }
    return entries;
}

void PanelSections::openRecent(const QString& id) {
    const Activity* item = recentEntry(id);
    if (!item || item->kind != Activity::Kind::received) return;
    auto file = FileDrop::localFile(item->url);
    if (file) ReceivedFile::open(*file, workspace_, main_);
}

void PanelSections::revealRecent(const QString& id) {
    const Activity* item = recentEntry(id);
    if (!item || item->kind != Activity::Kind::received) return;
    if (auto file = FileDrop::localFile(item->url)) workspace_->reveal(*file);
}

void PanelSections::openLink(const QString& id) {
    const Activity* item = recentEntry(id);
    if (item && item->kind == Activity::Kind::link) workspace_->open(item->url);
}

void PanelSections::clearRecent() {
    actions_->clearRecent();
}

void PanelSections::tryAgain(const QString& id) {
    const Activity* item = recentEntry(id);
    if (!item) return;
    const auto trailing = RecentRow::trailing(*item);
    if (trailing == RecentRow::Trailing::tryAgain || trailing == RecentRow::Trailing::sendAgain)
        actions_->tryAgain(item->id);
}

void PanelSections::toggleExpanded(const QString& id) {
    if (!recentEntry(id)) return;
    auto key = id.toStdString();
    if (!expanded_.erase(key)) expanded_.insert(key);
    ++revision_;
    Q_EMIT changed();
}

}  // namespace pontil

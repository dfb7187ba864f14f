#include "Pontil/panel/qml/PanelBridge.h"

#include <QColor>

#include "Pontil/panel/DeviceHeroPresenter.h"
#include "Pontil/panel/PairingPresenter.h"
#include "Pontil/panel/PanelCardsPresenter.h"
#include "Pontil/panel/PanelModel.h"
#include "Pontil/panel/PhoneSwitcherPresenter.h"
#include "Pontil/panel/QuickActionsPresenter.h"
#include "Pontil/ui/Theme.h"

namespace pontil {

namespace {

QString qstr(const std::string& text) {
    return QString::fromStdString(text);
}

QString pairStateName(PairState state) {
    switch (state) {
        case PairState::notPaired:
            return QStringLiteral("notPaired");
        case PairState::requested:
            return QStringLiteral("requested");
        case PairState::requestedByPeer:
            return QStringLiteral("requestedByPeer");
        case PairState::paired:
            return QStringLiteral("paired");
    }
    return {};
}

QColor light(const Rgba& c) {
    QColor color(c.red, c.green, c.blue);
    color.setAlphaF(float(c.opacity));
    return color;
}
QColor light(const DynamicColor& color) {
    return light(color.resolve(ThemeAppearance::light));
}

}  // namespace

PanelBridge::PanelBridge(PanelModel& model, QObject* parent) : QObject(parent), model_(model) {}

void PanelBridge::setState(State state) {
    state_ = std::move(state);
    bump();
}

void PanelBridge::refresh() {
    bump();
}

void PanelBridge::bump() {
    ++revision_;
    Q_EMIT changed();
}

const PanelDevice* PanelBridge::find(const QString& id) const {
    const std::string key = id.toStdString();
    for (const PanelDevice& d : state_.devices)
        if (d.id == key) return &d;
    if (state_.nextPhone && state_.nextPhone->id == key) return &*state_.nextPhone;
    return nullptr;
}

QVariantMap PanelBridge::toMap(const PanelDevice& d) const {
    QVariantMap map;
    map["id"] = qstr(d.id);
    map["name"] = qstr(d.name);
    map["type"] = qstr(std::string(d.type.rawValue()));
    map["pairState"] = pairStateName(d.pairState);
    map["code"] = d.code ? QVariant(qstr(*d.code)) : QVariant();
    map["charge"] = d.battery ? QVariant(int(d.battery->charge)) : QVariant();
    map["isCharging"] = d.battery && d.battery->isCharging;
    if (d.signal) {
        QVariantMap signal;
        signal["strength"] = int(d.signal->strength);
        signal["generation"] = qstr(std::string(d.signal->generation()));
        map["signal"] = signal;
    } else {
        map["signal"] = QVariant();
    }
    return map;
}

QVariantList PanelBridge::devices() const {
    QVariantList list;
    for (const PanelDevice& d : state_.devices) list.push_back(toMap(d));
    return list;
}

QString PanelBridge::primaryId() const {
    return state_.primaryId ? qstr(*state_.primaryId) : QString();
}
QString PanelBridge::nextPhoneId() const {
    return state_.nextPhone ? qstr(state_.nextPhone->id) : QString();
}
bool PanelBridge::mirrorsNotifications() const {
    return model_.mirrorsNotifications();
}
QString PanelBridge::switcherStyle() const {
    return qstr(std::string(state_.switcherStyle.rawValue()));
}

QVariantMap PanelBridge::heroColors() const {
    QVariantMap colors;
    colors["accent"] = light(Theme::accent);
    colors["ok"] = light(Theme::ok);
    colors["okTint"] = light(Theme::okTint);
    colors["track"] = light(Theme::track);
    colors["warn"] = light(Theme::warn);
    colors["primary"] = light(Theme::primary(ThemeAppearance::light));
    colors["secondary"] = light(Theme::secondary(ThemeAppearance::light));
    return colors;
}

QString PanelBridge::computerType() const {
    return state_.computerType == DeviceType::desktop ? QStringLiteral("desktop")
                                                      : QStringLiteral("laptop");
}

QVariantMap PanelBridge::device(const QString& id) const {
    const PanelDevice* d = find(id);
    return d ? toMap(*d) : QVariantMap();
}

QVariantMap PanelBridge::pairingFace(const QString& id) const {
    QVariantMap map;
    if (const PanelDevice* d = find(id)) {
        const auto face = PairingPresenter::face(*d);
        map["title"] = qstr(face.title);
        map["hint"] = qstr(face.hint);
        map["waits"] = face.waits;
    }
    return map;
}

QVariantMap PanelBridge::codeBoxes(const QString& code) const {
    const auto boxes = PairingPresenter::codeBoxes(code.toStdString());
    QStringList digits;
    for (const auto& digit : boxes.digits) digits.push_back(qstr(digit));
    QVariantMap map;
    map["digits"] = digits;
    map["half"] = int(boxes.half);
    map["label"] = qstr(boxes.accessibilityLabel);
    return map;
}

void PanelBridge::pair(const QString& id) {
    PairingPresenter::pair(model_, id.toStdString());
}
void PanelBridge::notNow(const QString& id) {
    PairingPresenter::notNow(model_, id.toStdString());
}

double PanelBridge::artWidth(const QString& id) const {
    const PanelDevice* d = find(id);
    return DeviceHeroPresenter::artWidth(d ? d->type : DeviceType(DeviceType::phone));
}

QString PanelBridge::ring(const QString& id) const {
    const PanelDevice* d = find(id);
    if (!d) return QStringLiteral("none");
    switch (DeviceHeroPresenter::ring(*d)) {
        case DeviceHeroPresenter::Ring::none:
            return QStringLiteral("none");
        case DeviceHeroPresenter::Ring::unknown:
            return QStringLiteral("unknown");
        case DeviceHeroPresenter::Ring::charge:
            return QStringLiteral("charge");
    }
    return {};
}

QString PanelBridge::connectionTooltip(const QString& id) const {
    const PanelDevice* d = find(id);
    return d ? qstr(DeviceHeroPresenter::connectionChip(*d).tooltip) : QString();
}

int PanelBridge::connectionIcon(const QString& id) const {
    const PanelDevice* d = find(id);
    return int(d ? DeviceHeroPresenter::connectionChip(*d).icon : Lucide::wifi);
}

QString PanelBridge::signalTooltip(const QString& id) const {
    const PanelDevice* d = find(id);
    const auto tooltip = d ? DeviceHeroPresenter::signalTooltip(*d) : std::nullopt;
    return tooltip ? qstr(*tooltip) : QString();
}

QVariantList PanelBridge::statusIcons(const QString& id) const {
    QVariantList list;
    const PanelDevice* d = find(id);
    if (!d) return list;
    for (const auto& icon : DeviceHeroPresenter::statusIcons(*d, model_.mirrorsNotifications())) {
        QVariantMap map;
        map["icon"] = int(icon.icon);
        map["isOn"] = icon.isOn;
        map["switches"] = icon.switches;
        map["tooltip"] = qstr(icon.tooltip);
        map["label"] = qstr(icon.accessibilityLabel);
        list.push_back(map);
    }
    return list;
}

QVariantList PanelBridge::nameCandidates(const QString& id) const {
    QVariantList list;
    if (const PanelDevice* d = find(id))
        for (const auto& c : DeviceHeroPresenter::nameCandidates(*d, state_.devices))
            list.push_back(toMap(c));
    return list;
}

bool PanelBridge::nameIsMenu(const QString& id) const {
    const PanelDevice* d = find(id);
    return d && DeviceHeroPresenter::nameIsMenu(state_.switcherStyle, *d, state_.devices);
}

void PanelBridge::toggleNotifications() {
    DeviceHeroPresenter::toggleNotifications(model_);
    bump();
}

void PanelBridge::choose(const QString& id) {
    DeviceHeroPresenter::choose(model_, id.toStdString());
}

bool PanelBridge::showsCarousel() const {
    return PhoneSwitcherPresenter::showsCarousel(state_.switcherStyle,
                                                 state_.primaryId.value_or(""), state_.nextPhone);
}

void PanelBridge::showNext() {
    PhoneSwitcherPresenter::showNext(model_);
}

QVariantList PanelBridge::pickerDevices() const {
    QVariantList list;
    for (const auto& d : PhoneSwitcherPresenter::pickerDevices(state_.devices)) {
        QVariantMap map = toMap(d);
        map["isOn"] = state_.primaryId && *state_.primaryId == d.id;
        list.push_back(map);
    }
    return list;
}

QString PanelBridge::pickerTitle() const {
    return qstr(PhoneSwitcherPresenter::pickerTitle(state_.devices, state_.primaryId));
}

void PanelBridge::pickerToggled(const QString& id, bool on) {
    PhoneSwitcherPresenter::pickerToggled(model_, id.toStdString(), on);
    // A toggle turned off snaps back: the focused device stays chosen.
    if (!on) bump();
}

QVariantList PanelBridge::tiles(const QString& id) const {
    QVariantList list;
    const PanelDevice* d = find(id);
    if (!d) return list;
    QuickActionsPresenter::Context context;
    context.mirrorsNotifications = model_.mirrorsNotifications();
    context.clipboardSyncedAt = state_.clipboardSyncedAt;
    context.notificationsToday = state_.notificationsToday;
    context.unreadCount = state_.unreadCount;
    context.sharesFiles = model_.sharesFiles(d->id);
    context.now = std::chrono::system_clock::now();
    for (const auto& tile : QuickActionsPresenter::tiles(*d, context)) {
        QVariantMap map;
        map["action"] = int(tile.action);
        map["icon"] = int(tile.icon);
        map["title"] = qstr(tile.title);
        map["subtitle"] = qstr(tile.subtitle);
        map["isOn"] = tile.isOn;
        list.push_back(map);
    }
    return list;
}

void PanelBridge::runTile(int action, const QString& id) {
    const auto chosen = QuickActionsPresenter::Action(action);
    QuickActionsPresenter::run(chosen, model_, id.toStdString());
    if (chosen == QuickActionsPresenter::Action::notifications) bump();
}

QVariantMap PanelBridge::searching(bool hasNearby) const {
    const auto card = PanelCardsPresenter::searching(hasNearby);
    return {{"title", qstr(card.title)}, {"hint", qstr(card.hint)}};
}

QVariantMap PanelBridge::hotspot() const {
    const auto card = PanelCardsPresenter::hotspot(state_.hotspotStatus, state_.phoneHotspotName);
    return {{"title", qstr(card.title)},
            {"detail", qstr(card.detail)},
            {"button", qstr(card.button)},
            {"cancels", card.cancels}};
}

void PanelBridge::hotspotPressed(bool cancels) {
    PanelCardsPresenter::hotspotPressed(model_, cancels);
}

}  // namespace pontil

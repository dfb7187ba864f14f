#include "Pontil/core/qml/PanelCards.h"

namespace pontil {

void PanelCards::add(const QString& planName, QUrl source, BridgeMaker bridge) {
    cards_[planName] = Card{std::move(source), std::move(bridge)};
}

void PanelCards::add(const PanelCards& other) {
    for (const auto& [name, card] : other.cards_) cards_[name] = card;
}

const PanelCards::Card* PanelCards::find(const QString& planName) const {
    auto found = cards_.find(planName);
    return found == cards_.end() ? nullptr : &found->second;
}

QStringList PanelCards::names() const {
    QStringList names;
    for (const auto& [name, card] : cards_) names << name;
    return names;
}

QUrl PanelCards::moduleFile(const QString& uri, const QString& file) {
    // The modules' files sit in the resources under their URI's path.
    return QUrl(QStringLiteral("qrc:/") + QString(uri).replace(QLatin1Char('.'), QLatin1Char('/')) +
                QLatin1Char('/') + file);
}

}  // namespace pontil

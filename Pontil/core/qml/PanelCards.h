#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>

namespace pontil {

class AppModel;

// The cards features put into the menu panel, by the panel plan's name for
// their element ("playOnTv", "find", ...): the card's QML file in its
// feature's module and the bridge it binds to. The panel shows a registered
// card in the plan's place, made with `bridge` set; an element whose name
// nobody registered shows nothing. The registry is a plain value the
// program fills from each feature's views and hands to the panel.
// Main thread only.
class PanelCards {
  public:
    // Makes the card's bridge for one panel, over the model; the bridge is a
    // child of `panel` (made for it, or one the panel already owns) and
    // lives as long as the panel.
    using BridgeMaker =
        std::function<QObject*(const std::shared_ptr<AppModel>& model, QObject* panel)>;

    struct Card {
        QUrl source;
        BridgeMaker bridge;
    };

    // A later card for the same name replaces the earlier one.
    void add(const QString& planName, QUrl source, BridgeMaker bridge);
    // Every card of `other`, replacing those of the same names.
    void add(const PanelCards& other);
    const Card* find(const QString& planName) const;
    QStringList names() const;

    // Where a QML file compiled into a module lies: ("Pontil.Panel",
    // "HotspotCard.qml") is qrc:/Pontil/Panel/HotspotCard.qml.
    static QUrl moduleFile(const QString& uri, const QString& file);

  private:
    std::map<QString, Card> cards_;
};

}  // namespace pontil

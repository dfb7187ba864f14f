#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "Pontil/core/qml/PanelCards.h"
#include "Pontil/panel/qml/PanelBridge.h"
#include "Pontil/panel/qml/PanelSections.h"
#include "Pontil/platform/MimeTypes.h"

namespace pontil {

class AppModel;
class AppPanelModel;

// The menu panel as QML sees it: the plan's elements, the header's menu and
// the footer's line, rebuilt on every change of the model, and the few
// actions the panel itself takes. Main thread only; it holds the model.
class MenuPanelView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    // {kind, key, deviceId, otherId, icon, text, actionLabel, hasNearby,
    // nearbyIds, transition}, top to bottom.
    Q_PROPERTY(QVariantList elements READ elements NOTIFY changed)
    // The elements' keys as a list model ("key" role), changed by inserts,
    // removals and moves only, so a card that stays keeps its item.
    Q_PROPERTY(QObject* keys READ keys CONSTANT)
    // {action, title, enabled}, in order.
    Q_PROPERTY(QVariantList menu READ menu NOTIFY changed)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
    // What the device cards draw from and act through.
    Q_PROPERTY(PanelBridge* bridge READ bridge CONSTANT)
    // What the drop zone, the lists and the PontDrop cards draw from.
    Q_PROPERTY(PanelSections* sections READ sections CONSTANT)
    // The cards that come in through the card slot, by the plan's element
    // name: {source (the card's QML file), bridge (made for this panel)}.
    Q_PROPERTY(QVariantMap cards READ cards CONSTANT)

  public:
    struct Actions {
        // Raises the app and opens a window by its scene id.
        std::function<void(const QString&)> openWindow;
        std::function<void()> quit;
        // The file types the recent list's icons come from; none: every
        // file gets the plain file icon.
        std::shared_ptr<const MimeTypes> types;
        // The features' cards; they join the panel's own slot cards (a
        // feature's card for the same element replaces the panel's).
        PanelCards cards;
    };

    MenuPanelView(std::shared_ptr<AppModel> model, Actions actions, QObject* parent = nullptr);
    ~MenuPanelView() override;

    QVariantList elements() const { return elements_; }
    QObject* keys() const;
    QVariantList menu() const;
    QString footerText() const;
    PanelBridge* bridge() const { return bridge_; }
    PanelSections* sections() const { return sections_; }
    QVariantMap cards() const { return slotCards_; }

    // The header's menu entries by their action name.
    Q_INVOKABLE void trigger(const QString& action);
    // Opens the header's menu as a menu of the desktop's own at the global
    // point (x, y): a menu inside the panel would be cut off by the window,
    // which is only as tall as the cards.
    Q_INVOKABLE void showMenu(qreal x, qreal y);
    // The panel's own calls on the model.
    Q_INVOKABLE void openLocalNetworkSettings();
    Q_INVOKABLE void clearRecent();
    Q_INVOKABLE void closeFind();
    // A window by its scene id, in front: the feature cards' openers.
    Q_INVOKABLE void openWindow(const QString& id);

  Q_SIGNALS:
    void changed();

  private:
    void rebuild();

    std::shared_ptr<AppModel> model_;
    Actions actions_;
    std::unique_ptr<AppPanelModel> cards_;
    PanelBridge* bridge_ = nullptr;
    PanelSections* sections_ = nullptr;
    QVariantList elements_;
    QVariantMap slotCards_;
    class Keys;
    Keys* keys_ = nullptr;
    std::vector<std::function<void()>> unfollow_;
};

}  // namespace pontil

#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace pontil {

class AppModel;
class PanelCards;

// The find card's side of the model: the found device's name and position
// with the card's texts, the map's tile source, and the card's two actions.
// Made by the panel's card slot for one panel. Main thread only.
class FindCardBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the panel for its card")
    // Moves whenever the devices are republished, so the card reads again.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QString tileAddress READ tileAddress CONSTANT)
    Q_PROPERTY(QString tileCache READ tileCache CONSTANT)

  public:
    // The user's setting for the map's tiles ("{z}", "{x}", "{y}" filled in).
    static constexpr const char* kTileAddressKey = "mapTileAddress";

    FindCardBridge(std::shared_ptr<AppModel> model, QObject* parent);
    ~FindCardBridge() override;

    // The card in the panel's slot for the plan's "find".
    static void addTo(PanelCards& cards);

    int revision() const { return revision_; }
    QString tileAddress() const;
    QString tileCache() const;

    // {known, name, detail, latitude, longitude, span} for the device.
    Q_INVOKABLE QVariantMap look(const QString& deviceId) const;
    // The card's close button: the device is no longer being found.
    Q_INVOKABLE void close();
    // The position in the desktop's map program, else on OpenStreetMap;
    // xdg-mime (an argument list, no shell) says whether the desktop has a
    // program for "geo:" addresses, asked without holding up the panel.
    Q_INVOKABLE void openInMaps(const QString& deviceId);

  Q_SIGNALS:
    void changed();

  private:
    std::shared_ptr<AppModel> model_;
    int token_ = 0;
    int revision_ = 0;
};

}  // namespace pontil

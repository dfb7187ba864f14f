#pragma once

#include <QtQml/qqmlregistration.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>

namespace pontil {

// What the avatar draws for a name, as QML asks for it: the name's colour
// (the gradient's top and its darker foot) on a light or a dark appearance,
// and its initials. Stateless; main thread.
class AvatarLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    using QObject::QObject;
    Q_INVOKABLE QColor top(const QString& name, bool dark) const;
    Q_INVOKABLE QColor bottom(const QString& name, bool dark) const;
    Q_INVOKABLE QString initials(const QString& name) const;
};

// A contact's photo (encoded image bytes, as the phone sent them) scaled to
// fill a circle. `shown` is false while there is no photo or it does not
// decode, so the avatar falls back to the initials. Main thread.
class AvatarPhoto : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray photo READ photo WRITE setPhoto NOTIFY photoChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY photoChanged)

  public:
    explicit AvatarPhoto(QQuickItem* parent = nullptr);
    QByteArray photo() const { return photo_; }
    void setPhoto(const QByteArray& photo);
    bool shown() const { return !image_.isNull(); }
    void paint(QPainter* painter) override;

  Q_SIGNALS:
    void photoChanged();

  private:
    QByteArray photo_;
    QImage image_;
};

}  // namespace pontil

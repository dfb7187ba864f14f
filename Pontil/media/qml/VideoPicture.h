#pragma once

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QMutex>
#include <QQuickPaintedItem>
#include <QVideoFrame>
#include <QVideoSink>
#include <memory>

namespace pontil {

// A video's picture drawn by the item itself, kept to its shape and centred
// on black, for windows that Qt Quick draws in software: Qt Multimedia's
// VideoOutput draws nothing there. A media player's `videoOutput` takes the
// item (it offers its sink). The sink may hand frames over on the player's
// own thread; only the newest is kept, and it is converted when the item is
// drawn, so a hidden or paused picture costs nothing.
// Main thread only, but for the sink's frames.
class VideoPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

  public:
    explicit VideoPicture(QQuickItem* parent = nullptr);
    ~VideoPicture() override;

    // The sink the player feeds; looked up by name by the player.
    Q_INVOKABLE QVideoSink* videoSink() const { return sink_; }

    void paint(QPainter* painter) override;

  private:
    // Shared with the sink's thread; outlives the item while a frame is
    // being handed over.
    struct Handover {
        QMutex mutex;
        QVideoFrame frame;
        bool fresh = false;            // `frame` came after the last drawing
        bool asked = false;            // a repaint is on its way to the main thread
        VideoPicture* item = nullptr;  // null once the item is going
    };

    std::shared_ptr<Handover> handover_;
    QVideoSink* sink_;
    QImage picture_;  // the last frame drawn, converted
};

}  // namespace pontil

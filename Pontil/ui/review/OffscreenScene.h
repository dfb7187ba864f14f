#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace pontil {

// One QML item shown in a window of its own size, for rendering without a
// display (QT_QPA_PLATFORM=offscreen, software scene graph): tests probe its
// pixels and properties, and the review tool saves it as a PNG.
class OffscreenScene {
  public:
    ~OffscreenScene();

    // Creates the item from QML source text. On failure returns null and puts
    // the engine's messages in `error`.
    static std::unique_ptr<OffscreenScene> fromSource(QQmlEngine& engine, const QByteArray& qml,
                                                      QString* error = nullptr);
    // Creates the item from a type of a module, such as ("Pontil.Ui.Review",
    // "ReviewSheet").
    static std::unique_ptr<OffscreenScene> fromModule(QQmlEngine& engine, const QString& uri,
                                                      const QString& typeName,
                                                      QString* error = nullptr);

    QQuickItem* root() const { return root_; }
    // Renders the current state, sized to the item; pending property changes
    // and bindings are applied first.
    QImage grab();

    // Makes sure a rendering runs in the software scene graph on an offscreen
    // platform; call before the QGuiApplication is made.
    static void useSoftwareOffscreen();

  private:
    OffscreenScene() = default;
    static std::unique_ptr<OffscreenScene> adopt(QObject* object, QString* error);

    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* root_ = nullptr;
};

}  // namespace pontil

#include "Pontil/ui/review/OffscreenScene.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace pontil {

OffscreenScene::~OffscreenScene() {
    delete root_;
    window_.reset();
}

void OffscreenScene::useSoftwareOffscreen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

namespace {
QString messages(const QQmlComponent& component) {
    QStringList lines;
    for (const QQmlError& e : component.errors()) lines << e.toString();
    return lines.join(QLatin1Char('\n'));
}
}  // namespace

std::unique_ptr<OffscreenScene> OffscreenScene::fromSource(QQmlEngine& engine,
                                                           const QByteArray& qml, QString* error) {
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/offscreen-scene.qml")));
    QObject* object = component.isReady() ? component.create() : nullptr;
    if (object == nullptr) {
        if (error) *error = messages(component);
        return nullptr;
    }
    return adopt(object, error);
}

std::unique_ptr<OffscreenScene> OffscreenScene::fromModule(QQmlEngine& engine, const QString& uri,
                                                           const QString& typeName,
                                                           QString* error) {
    const QString source = QStringLiteral("import %1\n%2 {}\n").arg(uri, typeName);
    return fromSource(engine, source.toUtf8(), error);
}

std::unique_ptr<OffscreenScene> OffscreenScene::adopt(QObject* object, QString* error) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr) {
        if (error) *error = QStringLiteral("the root object is not an Item");
        delete object;
        return nullptr;
    }
    std::unique_ptr<OffscreenScene> scene(new OffscreenScene);
    scene->window_ = std::make_unique<QQuickWindow>();
    scene->window_->setColor(Qt::transparent);
    scene->root_ = item;
    item->setParentItem(scene->window_->contentItem());
    return scene;
}

QImage OffscreenScene::grab() {
    QCoreApplication::processEvents();
    const int w = std::max(1, static_cast<int>(std::ceil(root_->width())));
    const int h = std::max(1, static_cast<int>(std::ceil(root_->height())));
    window_->resize(w, h);
    if (!window_->isVisible()) window_->show();
    QCoreApplication::processEvents();
    return window_->grabWindow();
}

}  // namespace pontil

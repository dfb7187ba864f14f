#pragma once

#include <QObject>
#include <QQmlEngine>
#include <functional>
#include <memory>

#include "Pontil/media/TvRemoteWindowController.h"
#include "PontilKit/base/Defaults.h"

class QQuickItem;
class QQuickWindow;

namespace pontil {

class AppModel;
class TvRemoteBridge;

// The TV remote window on the desktop: one window, 360 x 560 and not
// resizable, titled "<name> remote", made on the first show and kept; its
// place is kept under "TvRemote". Showing it for another TV retargets it.
// Hiding it, closing it or its losing the focus ends a pointer capture.
// Main thread only; it finds the model through `model`, which gives none
// once the model is gone (the model owns this controller).
class QuickTvRemoteWindowController : public QObject, public TvRemoteWindowController {
    Q_OBJECT

  public:
    static constexpr int kWidth = 360;
    static constexpr int kHeight = 560;
    static constexpr std::string_view kPlaceKey = "TvRemote";

    // `engine`: the program's QML engine, which outlives the controller.
    QuickTvRemoteWindowController(QQmlEngine& engine,
                                  std::function<std::shared_ptr<AppModel>()> model,
                                  std::shared_ptr<Defaults> defaults);
    ~QuickTvRemoteWindowController() override;

    void show(const std::string& deviceId, const std::string& name) override;

    QQuickWindow* window() const { return window_.get(); }
    TvRemoteBridge* bridge() const { return bridge_; }

  private:
    bool make(const std::shared_ptr<AppModel>& model);
    void keepPlace();
    void release();

    std::function<std::shared_ptr<AppModel>()> model_;
    const std::shared_ptr<Defaults> defaults_;
    QQmlEngine& engine_;
    std::unique_ptr<QQuickWindow> window_;
    TvRemoteBridge* bridge_ = nullptr;
    QQuickItem* content_ = nullptr;
};

}  // namespace pontil

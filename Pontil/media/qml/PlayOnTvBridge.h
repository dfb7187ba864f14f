#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

namespace pontil {

class AppModel;
class PlayOnTvModel;

// The play-on-TV card's view of the application's play-on-TV model: the
// face PlayOnTvCardLook computes from the model's published members, and
// one model operation per control. The chooser is the environment's file
// dialog. Main thread only; it observes the model while it exists.
class PlayOnTvBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made over the application model")

    Q_PROPERTY(int revision READ revision NOTIFY changed)

  public:
    PlayOnTvBridge(std::shared_ptr<AppModel> model, QObject* parent = nullptr);
    ~PlayOnTvBridge() override;

    int revision() const { return revision_; }

    // {face: "none" | "start" | "picker" | "playing", ...} with the face's
    // texts, icons and parts.
    Q_INVOKABLE QVariantMap card() const;
    Q_INVOKABLE void choose();
    Q_INVOKABLE void search();
    Q_INVOKABLE void cancelPick();
    // Plays the picked file on the listed TV with this id.
    Q_INVOKABLE void play(const QString& tvId);
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void seek(double fraction);

  Q_SIGNALS:
    void changed();

  private:
    std::shared_ptr<AppModel> model_;
    std::shared_ptr<PlayOnTvModel> tv_;
    std::vector<std::function<void()>> unfollow_;
    int revision_ = 0;
};

}  // namespace pontil

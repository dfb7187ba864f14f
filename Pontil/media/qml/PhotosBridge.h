#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "Pontil/media/PhotosStore.h"
#include "Pontil/media/PhotosWindowLook.h"
#include "Pontil/ui/qml/LucideQml.h"

namespace pontil {

class AppModel;
class PhotoImages;

// The grid's rows for a ListView: one row of tiles each, its month run as
// the section ("0", "1", …: a month split in two gets two sections). Rows
// that stay are kept across changes, so a new page adds rows under the
// ones on screen without moving them. Main thread only.
class PhotoRows : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role { sectionRole = Qt::UserRole + 1, tilesRole };

    using TileData = std::function<QVariantMap(size_t place)>;
    explicit PhotoRows(TileData tile, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(std::vector<PhotosWindowLook::Row> rows);
    const std::vector<PhotosWindowLook::Row>& shown() const { return rows_; }

  private:
    TileData tile_;
    std::vector<PhotosWindowLook::Row> rows_;
};

// The photos window's view of the photo store and of the model's phones:
// the texts, enabling and tiles from PhotosWindowLook, the viewed photo
// from PhotoViewerLook, and every click and key handed back to them. The
// window sets `model` (the ModelAdapter); the bridge then follows the
// store the model owns and registers the window's pictures with the engine.
// Main thread only.
class PhotosBridge : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    // Bumped on every change the window shows.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(bool hasPhotos READ hasPhotos NOTIFY changed)
    Q_PROPERTY(bool hasPhone READ hasPhone NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(pontil::LucideQml::Icon emptyIcon READ emptyIcon NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool canView READ canView NOTIFY changed)
    Q_PROPERTY(bool canRefresh READ canRefresh NOTIFY changed)
    Q_PROPERTY(bool canDownload READ canDownload NOTIFY changed)
    // The grid's rows (PhotoRows); a plain object for the linter.
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    Q_PROPERTY(bool viewing READ viewing NOTIFY changed)
    // The viewed photo, or empty: {id, name, date, isVideo, state
    // ("waiting", "failed", "image", "video"), notice, blur, thumbnail,
    // preview (image URL or file URL for a video), canDownload,
    // downloading, canPrevious, canNext, place (its tile, or -1)}.
    Q_PROPERTY(QVariantMap viewed READ viewed NOTIFY changed)
    Q_PROPERTY(QVariantList pickerDevices READ pickerDevices NOTIFY changed)
    Q_PROPERTY(QString pickerTitle READ pickerTitle NOTIFY changed)

  public:
    explicit PhotosBridge(QObject* parent = nullptr);
    ~PhotosBridge() override;

    // For tests and views that hold the store itself; the picker is then
    // empty.
    void setStore(std::shared_ptr<PhotosStore> store);

    QObject* model() const { return adapter_; }
    void setModel(QObject* adapter);
    int revision() const { return revision_; }
    bool hasPhotos() const;
    bool hasPhone() const;
    bool loading() const;
    QString emptyText() const;
    LucideQml::Icon emptyIcon() const;
    QString subtitle() const;
    bool canView() const;
    bool canRefresh() const;
    bool canDownload() const;
    QObject* rows() const { return rows_; }
    bool viewing() const { return store_ && store_->viewed().has_value(); }
    QVariantMap viewed() const;
    QVariantList pickerDevices() const;
    QString pickerTitle() const;

    // The grid's columns for a width and thumbnail size: {count, width}.
    Q_INVOKABLE QVariantMap columns(double width, double size);
    Q_INVOKABLE QString monthTitle(int section) const;
    Q_INVOKABLE int monthCount(int section) const;
    Q_INVOKABLE void click(int place, bool adding);
    // An arrow key from the tile at `place` (-1 for none): the tile it
    // reaches becomes the only one selected. Gives {place, row} of that
    // tile, or an empty map at the grid's edge.
    Q_INVOKABLE QVariantMap arrow(int place, int across, int down);
    // Where the tile at `place` stands: {place, row}, or an empty map when
    // the grid does not show it.
    Q_INVOKABLE QVariantMap spot(int place) const;
    Q_INVOKABLE void open(int place);
    Q_INVOKABLE void save(int place);
    Q_INVOKABLE void view();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void downloadSelection();
    Q_INVOKABLE void shown();
    Q_INVOKABLE void tileShown(int place);
    Q_INVOKABLE void close();
    Q_INVOKABLE void step(int by);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void downloadViewed();
    Q_INVOKABLE void pickerToggled(const QString& id, bool on);

    void classBegin() override {}
    void componentComplete() override;

  Q_SIGNALS:
    void modelChanged();
    void changed();

  private:
    void follow();
    void unfollow();
    void refreshAll();
    QVariantMap tile(size_t place) const;

    QObject* adapter_ = nullptr;
    std::shared_ptr<AppModel> app_;
    std::shared_ptr<PhotosStore> store_;
    PhotoRows* rows_;
    PhotoImages* images_ = nullptr;  // owned by the engine
    std::vector<PhotosStore::Month> months_;
    int columns_ = 1;
    int revision_ = 0;
    int generation_ = 0;
    std::vector<std::function<void()>> unfollow_;
};

}  // namespace pontil

#include "Pontil/media/qml/PhotosBridge.h"

#include <QQmlEngine>
#include <QUrl>
#include <algorithm>

#include "Pontil/core/AppModel.h"
#include "Pontil/core/qml/ModelAdapter.h"
#include "Pontil/core/qml/PhonePicker.h"
#include "Pontil/media/PhotoViewerLook.h"
#include "Pontil/media/qml/PhotoImages.h"

namespace pontil {

namespace {

QString qtText(const std::string& text) {
    return QString::fromStdString(text);
}

const char* previewName(PhotoViewerLook::Preview state) {
    switch (state) {
        case PhotoViewerLook::Preview::waiting:
            return "waiting";
        case PhotoViewerLook::Preview::failed:
            return "failed";
        case PhotoViewerLook::Preview::image:
            return "image";
        case PhotoViewerLook::Preview::video:
            return "video";
    }
    return "waiting";
}

}  // namespace

PhotoRows::PhotoRows(TileData tile, QObject* parent)
    : QAbstractListModel(parent), tile_(std::move(tile)) {}

int PhotoRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant PhotoRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
    const auto& row = rows_[size_t(index.row())];
    if (role == sectionRole) return QString::number(row.month);
    if (role == tilesRole) {
        QVariantList tiles;
        for (size_t place : row.places) tiles.push_back(tile_(place));
        return tiles;
    }
    return {};
}

QHash<int, QByteArray> PhotoRows::roleNames() const {
    return {{sectionRole, "section"}, {tilesRole, "tiles"}};
}

void PhotoRows::update(std::vector<PhotosWindowLook::Row> rows) {
    size_t same = 0;
    while (same < rows.size() && same < rows_.size() && rows[same] == rows_[same]) ++same;
    if (same < rows_.size()) {
        beginRemoveRows({}, int(same), int(rows_.size()) - 1);
        rows_.resize(same);
        endRemoveRows();
    }
    if (same < rows.size()) {
        beginInsertRows({}, int(same), int(rows.size()) - 1);
        rows_ = std::move(rows);
        endInsertRows();
    }
    // The rows that stayed may show another selection or badge.
    if (same > 0) Q_EMIT dataChanged(index(0), index(int(same) - 1), {tilesRole});
}

PhotosBridge::PhotosBridge(QObject* parent)
    : QObject(parent), rows_(new PhotoRows([this](size_t place) { return tile(place); }, this)) {}

PhotosBridge::~PhotosBridge() {
    unfollow();
}

void PhotosBridge::setModel(QObject* adapter) {
    if (adapter == adapter_) return;
    // The old model's observers go before the model may.
    unfollow();
    adapter_ = adapter;
    auto* model = qobject_cast<ModelAdapter*>(adapter);
    app_ = model ? model->appModel() : nullptr;
    Q_EMIT modelChanged();
    setStore(app_ ? app_->components().photos : nullptr);
}

void PhotosBridge::setStore(std::shared_ptr<PhotosStore> store) {
    unfollow();
    store_ = std::move(store);
    follow();
    refreshAll();
}

void PhotosBridge::componentComplete() {
    refreshAll();
}

void PhotosBridge::follow() {
    auto again = [this](const auto&) { refreshAll(); };
    auto watch = [this, again](auto& published) {
        int token = published.observe(again);
        unfollow_.push_back([&published, token] { published.unobserve(token); });
    };
    if (store_) {
        auto& s = *store_;
        watch(s.photos);
        watch(s.thumbnails);
        watch(s.loading);
        watch(s.more);
        watch(s.hasPhone);
        watch(s.downloading);
        watch(s.selection);
        watch(s.viewing);
        watch(s.previews);
        watch(s.failedPreviews);
    }
    if (app_) {
        watch(app_->devices);
        watch(app_->primaryId);
    }
}

void PhotosBridge::unfollow() {
    for (auto& undo : unfollow_) undo();
    unfollow_.clear();
}

void PhotosBridge::refreshAll() {
    if (auto* engine = qmlEngine(this); engine && !images_) {
        images_ = static_cast<PhotoImages*>(engine->imageProvider(PhotoImages::kName));
        if (!images_) {
            images_ = new PhotoImages;
            engine->addImageProvider(PhotoImages::kName, images_);
        }
    }
    // A new list (Refresh, another phone) may bring other pictures under
    // the same ids.
    if (store_ && store_->photos->empty()) ++generation_;
    if (images_ && store_) images_->setThumbnails(*store_->thumbnails);
    months_ = store_ ? store_->months() : std::vector<PhotosStore::Month>{};
    rows_->update(PhotosWindowLook::rows(months_, columns_));
    ++revision_;
    Q_EMIT changed();
}

bool PhotosBridge::hasPhotos() const {
    return store_ && !store_->photos->empty();
}
bool PhotosBridge::hasPhone() const {
    return store_ && *store_->hasPhone;
}
bool PhotosBridge::loading() const {
    return store_ && *store_->loading;
}
QString PhotosBridge::emptyText() const {
    static const PhotosStore none;
    return qtText(PhotosWindowLook::emptyText(store_ ? *store_ : none));
}
LucideQml::Icon PhotosBridge::emptyIcon() const {
    static const PhotosStore none;
    return LucideQml::Icon(PhotosWindowLook::emptyIcon(store_ ? *store_ : none).index());
}
QString PhotosBridge::subtitle() const {
    return store_ ? qtText(PhotosWindowLook::subtitle(*store_)) : QString();
}
bool PhotosBridge::canView() const {
    return store_ && PhotosWindowLook::canView(*store_);
}
bool PhotosBridge::canRefresh() const {
    return store_ && PhotosWindowLook::canRefresh(*store_);
}
bool PhotosBridge::canDownload() const {
    return store_ && PhotosWindowLook::canDownload(*store_);
}

QVariantMap PhotosBridge::tile(size_t place) const {
    QVariantMap map;
    if (!store_ || place >= store_->photos->size()) return map;
    const auto& photo = (*store_->photos)[place];
    const bool selected = store_->selection->contains(photo.id);
    const bool downloading = store_->downloading->contains(photo.id);
    auto badge = PhotosWindowLook::badge(selected, downloading);
    map["place"] = int(place);
    map["id"] = QString::number(photo.id);
    map["name"] = qtText(photo.name);
    map["isVideo"] = photo.isVideo();
    map["selected"] = selected;
    map["badge"] = badge ? badge->index() : -1;
    map["placeholder"] = PhotosWindowLook::placeholderIcon(photo).index();
    map["tip"] = qtText(PhotosWindowLook::tileTip(photo, store_->calendar()));
    map["thumbnail"] = store_->thumbnails->contains(photo.id)
                           ? QStringLiteral("image://%1/thumb/%2/%3")
                                 .arg(QLatin1String(PhotoImages::kName))
                                 .arg(generation_)
                                 .arg(photo.id)
                           : QString();
    return map;
}

QVariantMap PhotosBridge::viewed() const {
    QVariantMap map;
    if (!store_) return map;
    auto photo = store_->viewed();
    if (!photo) return map;
    const auto state = PhotoViewerLook::preview(*store_, *photo);
    map["id"] = QString::number(photo->id);
    map["name"] = qtText(photo->name);
    map["date"] = qtText(PhotoViewerLook::dateText(*photo, store_->calendar()));
    map["isVideo"] = photo->isVideo();
    map["state"] = QString::fromLatin1(previewName(state));
    map["notice"] = qtText(PhotoViewerLook::notice(state, *photo));
    map["blur"] = PhotoViewerLook::thumbnailBlur(state);
    map["thumbnail"] = store_->thumbnails->contains(photo->id)
                           ? QStringLiteral("image://%1/thumb/%2/%3")
                                 .arg(QLatin1String(PhotoImages::kName))
                                 .arg(generation_)
                                 .arg(photo->id)
                           : QString();
    QString preview;
    if (auto found = store_->previews->find(photo->id); found != store_->previews->end()) {
        const QString path = QString::fromStdString(found->second.string());
        preview = photo->isVideo() ? QUrl::fromLocalFile(path).toString()
                                   : QStringLiteral("image://%1/file/%2")
                                         .arg(QLatin1String(PhotoImages::kName),
                                              QString::fromLatin1(QUrl::toPercentEncoding(path)));
    }
    map["preview"] = preview;
    map["canDownload"] = PhotoViewerLook::canDownload(*store_, *photo);
    map["downloading"] = PhotoViewerLook::downloadRunning(*store_, *photo);
    map["canPrevious"] = PhotoViewerLook::canStep(*store_, -1);
    map["canNext"] = PhotoViewerLook::canStep(*store_, 1);
    const auto& all = *store_->photos;
    auto at =
        std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.id == photo->id; });
    map["place"] = at != all.end() ? int(at - all.begin()) : -1;
    return map;
}

QVariantList PhotosBridge::pickerDevices() const {
    return phonepicker::devices(app_);
}

QString PhotosBridge::pickerTitle() const {
    return phonepicker::title(app_);
}

QVariantMap PhotosBridge::columns(double width, double size) {
    auto fit = PhotosWindowLook::columns(width, size);
    if (fit.count != columns_) {
        columns_ = fit.count;
        rows_->update(PhotosWindowLook::rows(months_, columns_));
    }
    return {{"count", fit.count}, {"width", fit.width}};
}

QString PhotosBridge::monthTitle(int section) const {
    return section >= 0 && size_t(section) < months_.size() ? qtText(months_[size_t(section)].title)
                                                            : QString();
}

int PhotosBridge::monthCount(int section) const {
    return section >= 0 && size_t(section) < months_.size()
               ? int(months_[size_t(section)].photos.size())
               : 0;
}

void PhotosBridge::click(int place, bool adding) {
    if (!store_ || place < 0 || size_t(place) >= store_->photos->size()) return;
    PhotosWindowLook::click(*store_, (*store_->photos)[size_t(place)].id, adding);
}

QVariantMap PhotosBridge::arrow(int place, int across, int down) {
    if (!store_) return {};
    auto spot = PhotosWindowLook::beside(
        rows_->shown(), place >= 0 ? std::optional<size_t>(size_t(place)) : std::nullopt, across,
        down);
    if (!spot || spot->place >= store_->photos->size()) return {};
    store_->selection = std::set<int64_t>{(*store_->photos)[spot->place].id};
    return {{"place", int(spot->place)}, {"row", int(spot->row)}};
}

QVariantMap PhotosBridge::spot(int place) const {
    const auto& rows = rows_->shown();
    for (size_t row = 0; row < rows.size(); ++row)
        for (size_t at : rows[row].places)
            if (place >= 0 && at == size_t(place)) return {{"place", place}, {"row", int(row)}};
    return {};
}

void PhotosBridge::open(int place) {
    if (!store_ || place < 0 || size_t(place) >= store_->photos->size()) return;
    store_->open((*store_->photos)[size_t(place)].id);
}

void PhotosBridge::save(int place) {
    if (!store_ || place < 0 || size_t(place) >= store_->photos->size()) return;
    store_->download({(*store_->photos)[size_t(place)].id});
}

void PhotosBridge::view() {
    if (store_) PhotosWindowLook::view(*store_);
}

void PhotosBridge::refresh() {
    if (store_) PhotosWindowLook::refresh(*store_);
}

void PhotosBridge::downloadSelection() {
    if (store_ && PhotosWindowLook::canDownload(*store_)) store_->download(*store_->selection);
}

void PhotosBridge::shown() {
    if (store_) PhotosWindowLook::shown(*store_);
}

void PhotosBridge::tileShown(int place) {
    if (store_ && place >= 0) PhotosWindowLook::tileShown(*store_, size_t(place));
}

void PhotosBridge::close() {
    if (store_) PhotoViewerLook::close(*store_);
}

void PhotosBridge::step(int by) {
    if (store_) PhotoViewerLook::step(*store_, by);
}

void PhotosBridge::retry() {
    if (!store_) return;
    if (auto photo = store_->viewed()) PhotoViewerLook::retry(*store_, *photo);
}

void PhotosBridge::downloadViewed() {
    if (!store_) return;
    if (auto photo = store_->viewed()) PhotoViewerLook::download(*store_, *photo);
}

void PhotosBridge::pickerToggled(const QString& id, bool on) {
    phonepicker::toggled(app_, id, on);
}

}  // namespace pontil

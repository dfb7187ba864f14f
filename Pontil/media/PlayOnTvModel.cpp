#include "Pontil/media/PlayOnTvModel.h"

#include "Pontil/platform/GlobMimeTypes.h"
#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/base/TextTools.h"
#include "PontilKit/tv/TvFinder.h"
#include "PontilKit/tv/TvPlayer.h"

namespace pontil {

namespace {

TvExecutor poster(const std::shared_ptr<MainQueue>& main) {
    return [weak = std::weak_ptr<MainQueue>(main)](std::function<void()> job) {
        if (auto queue = weak.lock()) queue->post(std::move(job));
    };
}

std::string failureText(const TvRenderer& tv) {
    return "Couldn't play on " + tv.name;
}

}  // namespace

PlayOnTvModel::PlayOnTvModel(std::shared_ptr<MainQueue> main, bool searchesNow)
    : PlayOnTvModel(std::move(main), searchesNow, Options()) {}

PlayOnTvModel::PlayOnTvModel(std::shared_ptr<MainQueue> main, bool searchesNow, Options options)
    : main_(std::move(main)),
      options_(std::move(options)),
      life_(std::make_shared<PlayOnTvModel*>(this)) {
    if (!options_.finder) {
        options_.finder = [deliver = poster(main_)](FinderDone done) {
            TvSearchSettings settings;
            settings.deliver = deliver;
            TvFinder::search(std::chrono::seconds(3), std::move(done), settings);
        };
    }
    if (!options_.players) {
        options_.players = [deliver = poster(main_)](const TvRenderer& tv) {
            CastSettings cast;
            cast.deliver = deliver;
            DlnaSettings dlna;
            dlna.deliver = deliver;
            return std::make_shared<TvPlayer>(tv, cast, dlna);
        };
    }
    if (!options_.server) options_.server = [] { return std::make_unique<MediaServer>(); };
    if (searchesNow) startSearching();
}

PlayOnTvModel::~PlayOnTvModel() {
    if (looking_) looking_->cancel();
    watchTimer_.cancel();
}

// ---------------------------------------------------------------- search

void PlayOnTvModel::startSearching() {
    if (looking_) return;
    looking_ = TimerHandle();
    searchTurn();
}

void PlayOnTvModel::stopSearching() {
    if (looking_) looking_->cancel();
    looking_.reset();
}

// A turn whose previous search still runs is skipped.
void PlayOnTvModel::searchTurn() {
    if (!*searching) search();
    looking_ = main_->postAfter(searchEvery, [life = Life(life_)] {
        if (auto self = life.lock()) (*self)->searchTurn();
    });
}

void PlayOnTvModel::search() {
    if (*searching) return;
    searching = true;
    options_.finder([life = Life(life_)](std::vector<TvRenderer> found) {
        auto self = life.lock();
        if (!self) return;
        PlayOnTvModel& model = **self;
        model.tvs = model.seen_.update(found);
        model.searching = false;
    });
}

// ---------------------------------------------------------------- picking

std::optional<std::string> PlayOnTvModel::mimeType(const std::filesystem::path& file,
                                                   const MimeTypes& types) {
    std::string extension = file.extension().string();
    if (extension.size() < 2) return std::nullopt;
    const auto families = chooserForm().types;
    for (const auto& type : types.declaredForExtension(extension.substr(1)))
        for (const auto& family : families)
            // "video/*" takes "video/mp2t".
            if (text::asciiLowercased(type).starts_with(family.substr(0, family.size() - 1)))
                return type;
    return std::nullopt;
}

void PlayOnTvModel::pick(const std::filesystem::path& file) {
    if (!options_.types) options_.types = std::make_shared<GlobMimeTypes>();
    auto mime = mimeType(file, *options_.types);
    if (!mime || !CastKind::of(*mime)) return;
    error = std::nullopt;
    picked = MediaFile(file, *mime);
    search();
}

void PlayOnTvModel::cancelPick() {
    picked = std::nullopt;
}

FileDialog::OneFile PlayOnTvModel::chooserForm() {
    using Folder = FileDialog::UserFolder;
    return {"Choose",
            "Choose a photo, video or song to play on a TV",
            {"image/*", "video/*", "audio/*"},
            "Photos, videos and music",
            {Folder::videos, Folder::music, Folder::pictures}};
}

void PlayOnTvModel::choose(FileDialog& dialog, std::function<void()> onChosen) {
    dialog.chooseFile(
        chooserForm(), [life = Life(life_), main = main_,
                        onChosen = std::move(onChosen)](std::filesystem::path file) mutable {
            // The dialog may answer after the model is gone.
            main->post([life, file = std::move(file), onChosen = std::move(onChosen)] {
                auto self = life.lock();
                if (!self) return;
                (*self)->pick(file);
                if (onChosen) onChosen();
            });
        });
}

// ---------------------------------------------------------------- playing

std::shared_ptr<PlayOnTvModel::Player> PlayOnTvModel::replacePlayer(const TvRenderer& tv,
                                                                    std::string name,
                                                                    CastKind kind) {
    error = std::nullopt;
    cancelWatcher();
    auto player = std::make_shared<Player>(Player{tv, options_.players(tv)});
    player_ = player;
    session = TvSession{tv, std::move(name), kind, CastState::loading, 0, 0};
    return player;
}

void PlayOnTvModel::play(const TvRenderer& tv) {
    if (!*picked) return;
    MediaFile file = **picked;
    auto kind = CastKind::of(file.mime());
    if (!kind) return;
    picked = std::nullopt;
    auto s = std::make_shared<Start>();
    s->previous = player_;
    s->player = replacePlayer(tv, file.name(), *kind);
    s->name = file.name();
    s->mime = file.mime();
    s->size = file.size();
    s->address = [life = Life(life_), file, tv]() -> std::string {
        auto self = life.lock();
        if (!self) throw ProtocolError("the play was given up");
        return (*self)->shareLocal(file, tv);
    };
    start(std::move(s));
}

void PlayOnTvModel::play(const std::string& url, const std::string& title, const std::string& mime,
                         const TvRenderer& tv) {
    auto s = std::make_shared<Start>();
    s->previous = player_;
    s->player = replacePlayer(tv, title, CastKind::of(mime).value_or(CastKind::video));
    s->name = title;
    s->mime = mime;
    s->address = [url] { return url; };
    start(std::move(s));
}

std::string PlayOnTvModel::shareLocal(const MediaFile& file, const TvRenderer& tv) {
    if (!server_) server_ = options_.server();
    server_->clear();
    return server_->share(std::make_shared<MediaFile>(file), tv.host());
}

// Each step first checks that its player is still the current one: a newer
// play or a stop has taken over, and this start must touch nothing of it.
void PlayOnTvModel::start(std::shared_ptr<Start> s) {
    main_->post([life = Life(life_), s] {
        auto self = life.lock();
        if (!self) return;
        if (!s->previous) return (*self)->startPlaying(s);
        s->previous->control->stop([life, s](Result<void>) {
            if (auto self = life.lock()) (*self)->startPlaying(s);
        });
    });
}

void PlayOnTvModel::startPlaying(std::shared_ptr<Start> s) {
    if (player_ != s->player) return;
    std::string address;
    try {
        address = s->address();
    } catch (const std::exception&) {
        return failStart(s->player);
    }
    s->player->control->play(address, s->name, s->mime, s->size,
                             [life = Life(life_), player = s->player](Result<void> done) {
                                 auto self = life.lock();
                                 if (!self || (*self)->player_ != player) return;
                                 if (!done) return (*self)->failStart(player);
                                 (*self)->watch(player);
                             });
}

void PlayOnTvModel::failStart(const std::shared_ptr<Player>& player) {
    if (player_ != player) return;
    end();
    error = failureText(player->tv);
}

// ---------------------------------------------------------------- following

void PlayOnTvModel::watch(std::shared_ptr<Player> player) {
    cancelWatcher();
    watcher_ = std::make_shared<bool>(false);
    followCycle(std::move(player), watcher_, std::make_shared<bool>(false));
}

void PlayOnTvModel::followCycle(std::shared_ptr<Player> player, std::shared_ptr<bool> cancelled,
                                std::shared_ptr<bool> hasPlayed) {
    if (*cancelled) return;
    Life life(life_);
    player->control->state(
        [life, player, cancelled, hasPlayed](Result<std::optional<CastState>> s) {
            std::optional<CastState> state = s ? *s : std::nullopt;
            player->control->position([life, player, cancelled, hasPlayed,
                                       state](Result<std::optional<CastPosition>> p) {
                auto self = life.lock();
                if (!self || *cancelled) return;
                bool goesOn = (*self)->follow(player, hasPlayed, state, p ? *p : std::nullopt);
                if (!goesOn || *cancelled) return;
                (*self)->watchTimer_ =
                    (*self)->main_->postAfter(followEvery, [life, player, cancelled, hasPlayed] {
                        if (auto self = life.lock())
                            (*self)->followCycle(player, cancelled, hasPlayed);
                    });
            });
        });
}

bool PlayOnTvModel::follow(const std::shared_ptr<Player>& player,
                           const std::shared_ptr<bool>& hasPlayed, std::optional<CastState> state,
                           std::optional<CastPosition> position) {
    if (!player_ || !(player_->tv == player->tv) || !*session) return false;
    TvSession next = **session;
    if (state == CastState::playing || state == CastState::paused) {
        *hasPlayed = true;
        next.state = *state;
    } else if (state == CastState::stopped && *hasPlayed && next.kind != CastKind::photo) {
        end();
        return false;
    } else if (state) {
        next.state = *state;
    }
    if (position) {
        next.position = position->position;
        if (position->duration >= 1) next.duration = position->duration;
    }
    session = next;
    return true;
}

void PlayOnTvModel::cancelWatcher() {
    if (watcher_) *watcher_ = true;
    watcher_.reset();
    watchTimer_.cancel();
}

void PlayOnTvModel::end() {
    cancelWatcher();
    player_.reset();
    if (server_) server_->clear();
    session = std::nullopt;
}

// ---------------------------------------------------------------- controls

void PlayOnTvModel::togglePause() {
    if (!*session || !player_) return;
    bool resuming = (*session)->state == CastState::paused;
    TvSession next = **session;
    next.state = resuming ? CastState::playing : CastState::paused;
    session = next;
    if (resuming)
        player_->control->resume([](Result<void>) {});
    else
        player_->control->pause([](Result<void>) {});
}

void PlayOnTvModel::seek(int64_t positionMillis) {
    if (!player_) return;
    if (*session) {
        TvSession next = **session;
        next.position = positionMillis;
        session = next;
    }
    player_->control->seek(positionMillis, [](Result<void>) {});
}

void PlayOnTvModel::stop() {
    auto taken = player_;
    end();
    if (taken) taken->control->stop([](Result<void>) {});
}

}  // namespace pontil

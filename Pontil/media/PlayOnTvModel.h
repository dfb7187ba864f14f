#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/media/TvSession.h"
#include "Pontil/platform/FileDialog.h"
#include "Pontil/platform/MimeTypes.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/base/Published.h"
#include "PontilKit/tv/MediaFile.h"
#include "PontilKit/tv/MediaServer.h"
#include "PontilKit/tv/TvControl.h"
#include "PontilKit/tv/TvList.h"
#include "PontilKit/tv/TvRenderer.h"

namespace pontil {

// Keeps the list of TVs on the network fresh, holds the local file the user
// picked, plays it (through our media server) or a web address on one TV,
// follows that playback once a second and offers pause, seek and stop.
//
// Main thread only. Its tasks are jobs on the main queue; the finder and the
// players it is given complete there too, so no state needs a lock. Jobs
// that outlive the model find it gone through a life token and do nothing.
class PlayOnTvModel {
  public:
    using FinderDone = std::function<void(std::vector<TvRenderer> found)>;
    // One search; `done` runs on the main queue.
    using Finder = std::function<void(FinderDone done)>;
    // The control of one TV; its completions run on the main queue.
    using PlayerFactory = std::function<std::shared_ptr<TvControl>(const TvRenderer& tv)>;
    using ServerFactory = std::function<std::unique_ptr<MediaServer>()>;

    struct Options {
        // None: the network search, 3 seconds.
        Finder finder;
        // None: TvPlayer (Cast or DLNA, as the TV speaks).
        PlayerFactory players;
        // None: MediaServer(); made on the first local file played.
        ServerFactory server;
        // Where the type of a picked file's extension is looked up. None:
        // the desktop's type database (shared-mime-info), the one the
        // chooser lists its files from, read on the first pick.
        std::shared_ptr<const MimeTypes> types;
    };

    static constexpr std::chrono::seconds searchEvery{30};
    static constexpr std::chrono::seconds followEvery{1};

    PlayOnTvModel(std::shared_ptr<MainQueue> main, bool searchesNow);
    PlayOnTvModel(std::shared_ptr<MainQueue> main, bool searchesNow, Options options);
    virtual ~PlayOnTvModel();
    PlayOnTvModel(const PlayOnTvModel&) = delete;
    PlayOnTvModel& operator=(const PlayOnTvModel&) = delete;

    // Written by the search only.
    Published<std::vector<TvRenderer>> tvs;
    Published<bool> searching{false};
    Published<std::optional<TvSession>> session;
    Published<std::optional<MediaFile>> picked;
    Published<std::optional<std::string>> error;

    void startSearching();
    void stopSearching();
    // One search, unless one runs.
    void search();

    // Offers a local image, video or audio file; any other is ignored, and
    // `picked` and `error` stay as they were.
    void pick(const std::filesystem::path& file);
    void cancelPick();
    // Opens the desktop's dialog for one photo, video or song; the chosen
    // file is picked on the main queue if the model still exists, and
    // `onChosen` runs once it was, whether the model took it or not; not
    // when the dialog is cancelled.
    void choose(FileDialog& dialog, std::function<void()> onChosen = nullptr);
    static FileDialog::OneFile chooserForm();
    // Plays the picked file on the TV.
    void play(const TvRenderer& tv);
    // Plays a web address on the TV.
    virtual void play(const std::string& url, const std::string& title, const std::string& mime,
                      const TvRenderer& tv);

    void togglePause();
    void seek(int64_t positionMillis);
    void stop();

    // The first type the database declares for the file name's extension
    // in one of the chooser's families: what the chooser lists, the model
    // plays ("clip.ts" is a video here, though a translation file first).
    static std::optional<std::string> mimeType(const std::filesystem::path& file,
                                               const MimeTypes& types);

  private:
    struct Player {
        TvRenderer tv;
        std::shared_ptr<TvControl> control;
    };
    struct Start {
        std::shared_ptr<Player> previous;
        std::shared_ptr<Player> player;
        std::string name;
        std::string mime;
        std::optional<int64_t> size;
        // Gives the address the TV fetches, or throws.
        std::function<std::string()> address;
    };
    // A job's hold on the model: empty once the model is gone.
    using Life = std::weak_ptr<PlayOnTvModel*>;

    void searchTurn();
    std::shared_ptr<Player> replacePlayer(const TvRenderer& tv, std::string name, CastKind kind);
    void start(std::shared_ptr<Start> s);
    void startPlaying(std::shared_ptr<Start> s);
    void failStart(const std::shared_ptr<Player>& player);
    void watch(std::shared_ptr<Player> player);
    void followCycle(std::shared_ptr<Player> player, std::shared_ptr<bool> cancelled,
                     std::shared_ptr<bool> hasPlayed);
    // One cycle's answers applied; false when the follow task ends.
    bool follow(const std::shared_ptr<Player>& player, const std::shared_ptr<bool>& hasPlayed,
                std::optional<CastState> state, std::optional<CastPosition> position);
    void end();
    std::string shareLocal(const MediaFile& file, const TvRenderer& tv);
    void cancelWatcher();

    std::shared_ptr<MainQueue> main_;
    Options options_;
    std::shared_ptr<PlayOnTvModel*> life_;
    TvList seen_{2};
    std::unique_ptr<MediaServer> server_;
    std::shared_ptr<Player> player_;
    // The follow task: its cancel flag and its next turn.
    std::shared_ptr<bool> watcher_;
    TimerHandle watchTimer_;
    std::optional<TimerHandle> looking_;
};

}  // namespace pontil

#include "PontilKit/messages/BrowserMedia.h"

#include <map>
#include <set>

namespace pontil {

namespace {

std::string freeName(const std::string& base, const std::set<std::string>& avoiding) {
    if (!avoiding.count(base)) return base;
    for (size_t n = 2;; ++n) {
        auto name = base + " " + std::to_string(n);
        if (!avoiding.count(name)) return name;
    }
}

}  // namespace

void BrowserMedia::update(const std::string& browser, const std::string& browserName,
                          const std::vector<BrowserPlayer>& players) {
    std::lock_guard guard(lock_);
    std::vector<Entry> others;
    std::map<std::string, std::string> known;
    std::set<std::string> taken;
    for (auto& entry : entries_) {
        if (entry.browser == browser) {
            known.emplace(entry.player.id, entry.name);
        } else {
            taken.insert(entry.name);
            others.push_back(std::move(entry));
        }
    }
    std::vector<const BrowserPlayer*> unique;
    std::set<std::string> seen;
    for (const auto& player : players)
        if (seen.insert(player.id).second) unique.push_back(&player);
    std::set<std::string> kept;
    for (const auto* player : unique)
        if (auto found = known.find(player->id); found != known.end()) kept.insert(found->second);

    std::vector<Entry> fresh;
    for (const auto* player : unique) {
        std::string name;
        if (auto found = known.find(player->id);
            found != known.end() && !taken.count(found->second)) {
            name = found->second;
        } else {
            std::set<std::string> avoiding = taken;
            avoiding.insert(kept.begin(), kept.end());
            name = freeName(player->site + " on " + browserName, avoiding);
        }
        taken.insert(name);
        fresh.push_back({browser, *player, name});
    }
    others.insert(others.end(), std::make_move_iterator(fresh.begin()),
                  std::make_move_iterator(fresh.end()));
    entries_ = std::move(others);
}

void BrowserMedia::forget(const std::string& browser) {
    update(browser, "", {});
}

std::vector<MediaPlayer> BrowserMedia::players() const {
    std::lock_guard guard(lock_);
    std::vector<MediaPlayer> out;
    for (const auto& entry : entries_) {
        MediaPlayer player(entry.name);
        const auto& p = entry.player;
        player.title = p.title;
        player.artist = p.artist;
        player.album = p.album;
        player.isPlaying = p.isPlaying;
        player.position = p.position;
        player.length = p.length;
        player.canPlay = player.canPause = true;
        player.canGoNext = p.canGoNext;
        player.canGoPrevious = p.canGoPrevious;
        player.canSeek = p.length > 0 && p.canSeek;
        player.albumArtUrl = p.artwork;
        out.push_back(std::move(player));
    }
    return out;
}

std::optional<BrowserMedia::Found> BrowserMedia::find(const std::string& name) const {
    std::lock_guard guard(lock_);
    for (const auto& entry : entries_)
        if (entry.name == name) return Found{entry.browser, entry.player.id};
    return std::nullopt;
}

bool BrowserMedia::hasArtwork(const std::string& url) const {
    std::lock_guard guard(lock_);
    for (const auto& entry : entries_)
        if (entry.player.artwork == url) return true;
    return false;
}

}  // namespace pontil

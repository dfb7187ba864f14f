#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/MainQueue.h"

namespace pontil {

// Acts on the URLs the desktop hands the application: "pontil://open"
// toggles the panel, "pontil://ring" and "pontil://mirror" act on the
// primary device, any other "pontil" URL is a share hand-over, and "tel:"
// dials. Every other scheme is ignored. No URL opens a window.
//
// open() may be called on the main thread only; a batch runs in order in
// one main-queue task posted from there. The actions run on the main thread.
class UrlRouter {
  public:
    // What the URLs reach. An unset action is skipped.
    struct Actions {
        std::function<void()> togglePanel;
        std::function<std::optional<std::string>()> primaryId;
        std::function<void(const std::string& deviceId)> ring;
        std::function<void(const std::string& deviceId)> mirror;
        std::function<void(const std::string& url)> shareHandOver;
        std::function<void(const std::string& number)> dial;
    };

    UrlRouter(std::shared_ptr<MainQueue> main, Actions actions);

    // Posts one task that handles `urls` in the order given.
    void open(std::vector<std::string> urls);

    // The lower-cased scheme, or nothing when the text has none.
    static std::optional<std::string> scheme(std::string_view url);
    // The authority's host as written (no user, no port), or nothing when
    // the URL has no "//" authority or an empty host.
    static std::optional<std::string> host(std::string_view url);
    // The number a "tel:" URL dials: what follows the first four characters,
    // percent-decoded (undecodable counts as empty), keeping only numeric
    // characters, "+", "*" and "#".
    static std::string dialledNumber(std::string_view url);

  private:
    void route(const std::string& url) const;

    std::shared_ptr<MainQueue> main_;
    std::shared_ptr<const Actions> actions_;
};

}  // namespace pontil

#pragma once

#include <string>

namespace pontil {

// Where "pontil" URLs that name no action go: the share command's
// hand-overs. Stand-in until its feature lands: it takes no hand-over, so
// every such URL is harmless.
// Main thread only.
class ShareInbox {
  public:
    virtual ~ShareInbox() = default;
    virtual void open(const std::string& url) { (void)url; }
};

}  // namespace pontil

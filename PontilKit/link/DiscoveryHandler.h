#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pontil {

class LanLinkCore;

// Turns each datagram of the discovery socket into a connect decision.
// Anything that is not an identity packet is dropped without a word.
class DiscoveryHandler {
  public:
    explicit DiscoveryHandler(std::weak_ptr<LanLinkCore> link) : link_(std::move(link)) {}

    // `senderHost` is the sender's IPv4 address in text form, empty when
    // unknown.
    void channelRead(std::string_view datagram, const std::string& senderHost);

  private:
    std::weak_ptr<LanLinkCore> link_;
};

}  // namespace pontil

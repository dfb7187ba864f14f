#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "PontilFiles/DriveCancel.h"
#include "PontilFiles/DriveError.h"
#include "PontilKit/messages/PhoneDriveMessage.h"

namespace pontil {

// The phone-storage file system's one road to a phone: each call is one
// request to the running application over its loopback bridge. It reads the
// endpoint file afresh (so a restarted application is found without notice),
// connects to 127.0.0.1 on its port, makes sure the listener is our own
// user's before the token goes out, writes one request line, reads one reply
// line (in reads of up to 256 KiB, at most `maxReply` bytes) and closes.
// Nothing is retried, logged or timed out here: the call ends on a reply, a
// failure or its cancellation, whichever comes first, and only once.
//
// Failures: no endpoint, a port that is 0, a refused or failed connection, a
// listener of another user, the stream ending or failing before the line
// end, a reply over `maxReply` or one that does not decode: serverUnreachable.
// A reply with an "error": error(text). Cancellation: userCancelled.
//
// Threads: send() blocks the calling thread; calls from several threads run
// at once, each on its own connection. One client per phone (domain).
class DriveClient {
  public:
    static constexpr size_t kReadSize = 262'144;
    static constexpr size_t kMaxReply = 64 * 1024 * 1024;

    struct Options {
        // Where the application publishes its endpoint.
        std::filesystem::path folder = PhoneDriveMessage::folder();
        // The longest reply line taken; an impostor or a bug could otherwise
        // make the file system hold any amount of memory.
        size_t maxReply = kMaxReply;
    };

    explicit DriveClient(std::string phone) : DriveClient(std::move(phone), Options()) {}
    DriveClient(std::string phone, Options options);
    virtual ~DriveClient() = default;

    // One request, one reply: the reply when it carries no error.
    virtual DriveResult<PhoneDriveMessage::Reply> send(
        PhoneDriveMessage::Action action, const std::string& path,
        const std::optional<std::string>& to = std::nullopt,
        const std::optional<std::filesystem::path>& file = std::nullopt,
        const DriveCancel* cancel = nullptr) const;

    // The error a reply's error text stands for (exact, case-sensitive).
    static DriveError error(std::string_view text);

    const std::string& phone() const { return phone_; }

  private:
    DriveResult<PhoneDriveMessage::Reply> exchange(const std::string& line, uint16_t port,
                                                   const DriveCancel* cancel) const;

    const std::string phone_;
    const Options options_;
};

}  // namespace pontil

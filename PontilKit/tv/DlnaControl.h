#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "PontilKit/tv/SoapCall.h"
#include "PontilKit/tv/TvControl.h"
#include "PontilKit/tv/TvExecutor.h"
#include "PontilKit/tv/TvRenderer.h"

namespace pontil {

struct DlnaSettings {
    std::chrono::milliseconds timeout{5000};
    size_t maxReplyBytes = size_t{1} << 20;
    // Where the blocking exchanges run; the shared worker pool when empty.
    TvExecutor worker;
    // Where completions run, for example the caller's queue; the worker
    // thread itself when empty.
    TvExecutor deliver;
};

// Playback control of a UPnP/DLNA renderer: SOAP over HTTP to its
// AVTransport and RenderingControl services. Each operation is one
// independent exchange (two for play), run on a worker; it keeps no state.
class DlnaControl final : public TvControl {
  public:
    using Settings = DlnaSettings;

    explicit DlnaControl(TvRenderer tv, Settings settings = {});

    const TvRenderer& tv() const { return tv_; }

    void play(std::string url, std::string title, std::string mime, std::optional<int64_t> size,
              TvCompletion done) override;
    void resume(TvCompletion done) override;
    void pause(TvCompletion done) override;
    void stop(TvCompletion done) override;
    void seek(int64_t positionMillis, TvCompletion done) override;
    void position(TvReadCompletion<CastPosition> done) override;
    void state(TvReadCompletion<CastState> done) override;
    void volume(TvReadCompletion<int> done) override;
    void setVolume(int level, TvCompletion done) override;

    // One blocking SOAP exchange: the reply body of a 2xx answer; throws
    // ProtocolError otherwise. Only plain http control addresses are used.
    static std::string send(const std::string& address, const SoapCall& call,
                            const Settings& settings);

  private:
    void run(std::function<void()> task) const;
    void complete(TvCompletion done, std::function<void()> exchange) const;
    template <class T>
    void read(TvReadCompletion<T> done, std::function<std::optional<T>()> exchange) const;

    TvRenderer tv_;
    Settings settings_;
};

}  // namespace pontil

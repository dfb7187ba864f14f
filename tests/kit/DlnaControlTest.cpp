#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "PontilKit/tv/AvTransport.h"
#include "PontilKit/tv/DlnaControl.h"
#include "PontilKit/tv/RenderingControl.h"
#include "PontilKit/tv/XmlElement.h"
#include "tests/kit/TestHttpServer.h"
#include "tests/kit/TvAwait.h"
#include "tests/kit/TvPrinters.h"

namespace pontil {
namespace {

using kit_test::awaitDone;
using kit_test::awaitRead;
using kit_test::TestHttpServer;

// A scripted renderer on loopback: each SOAP action gets a fixed answer.
class DlnaControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = std::make_unique<TestHttpServer>([this](const TestHttpServer::Request& request) {
            std::lock_guard lock(mutex_);
            auto action =
                request.headers.count("soapaction") ? request.headers.at("soapaction") : "";
            for (const auto& [suffix, response] : script_) {
                if (action.ends_with("#" + suffix + "\"")) return response;
            }
            return TestHttpServer::Response{200, "OK", {}, "", true, false};
        });
        tv_ = TvRenderer{"uuid:x", "TV", server_->url("/av"), server_->url("/rc")};
    }

    void answer(const std::string& action, TestHttpServer::Response response) {
        std::lock_guard lock(mutex_);
        script_[action] = std::move(response);
    }
    static TestHttpServer::Response status(int code, std::string body = "") {
        return TestHttpServer::Response{code, "Status", {}, std::move(body), true, false};
    }
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const auto& r : server_->requests()) out.push_back(r.headers.at("soapaction"));
        return out;
    }

    std::mutex mutex_;
    std::map<std::string, TestHttpServer::Response> script_;
    std::unique_ptr<TestHttpServer> server_;
    TvRenderer tv_;
};

TEST_F(DlnaControlTest, PostsTheEnvelopeWithSoapHeaders) {
    DlnaControl control(tv_);
    EXPECT_EQ(awaitDone([&](auto done) { control.seek(61'000, done); }), std::nullopt);
    auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/av");
    EXPECT_EQ(requests[0].headers.at("content-type"), "text/xml; charset=\"utf-8\"");
    EXPECT_EQ(requests[0].headers.at("soapaction"),
              "\"urn:schemas-upnp-org:service:AVTransport:1#Seek\"");
    EXPECT_EQ(requests[0].headers.count("expect"), 0u);
    EXPECT_EQ(requests[0].body, AvTransport::seek(61'000).envelope());
}

TEST_F(DlnaControlTest, PlaySetsTheAddressThenPlays) {
    answer("Play", status(500));
    DlnaControl control(tv_);
    auto error = awaitDone(
        [&](auto done) { control.play("http://m/a.mp4", "A & B", "video/mp4", 10, done); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Play failed with HTTP 500");
    EXPECT_EQ(actions(), (std::vector<std::string>{
                             "\"urn:schemas-upnp-org:service:AVTransport:1#SetAVTransportURI\"",
                             "\"urn:schemas-upnp-org:service:AVTransport:1#Play\""}));
    auto body = XmlElement::parse(server_->requests()[0].body);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->firstNamed("CurrentURI")->text, "http://m/a.mp4");
}

TEST_F(DlnaControlTest, RefusedAddressStopsPlayBeforePlay) {
    answer("SetAVTransportURI", status(501));
    DlnaControl control(tv_);
    auto error =
        awaitDone([&](auto done) { control.play("http://m/a", "t", "video/mp4", {}, done); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "SetAVTransportURI failed with HTTP 501");
    EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(DlnaControlTest, AnySuccessStatusIsSuccessAndEmptyRepliesReadAsNothing) {
    answer("Pause", status(204));
    answer("GetPositionInfo", status(200));
    answer("GetTransportInfo", status(299, "<not xml"));
    DlnaControl control(tv_);
    EXPECT_EQ(awaitDone([&](auto done) { control.pause(done); }), std::nullopt);
    auto position = awaitRead<CastPosition>([&](auto done) { control.position(done); });
    EXPECT_FALSE(position.value);
    EXPECT_FALSE(position.error);
    auto state = awaitRead<CastState>([&](auto done) { control.state(done); });
    EXPECT_FALSE(state.value);
    EXPECT_FALSE(state.error);
}

TEST_F(DlnaControlTest, ReadsRepliesAndClampsVolume) {
    answer("GetVolume", status(200,
                               "<s:Envelope><s:Body><u:GetVolumeResponse><CurrentVolume>37"
                               "</CurrentVolume></u:GetVolumeResponse></s:Body></s:Envelope>"));
    answer("GetTransportInfo",
           status(200, "<r><CurrentTransportState>PLAYING</CurrentTransportState></r>"));
    DlnaControl control(tv_);
    EXPECT_EQ(awaitRead<int>([&](auto done) { control.volume(done); }).value, 37);
    EXPECT_EQ(awaitRead<CastState>([&](auto done) { control.state(done); }).value,
              CastState::playing);
    EXPECT_EQ(awaitDone([&](auto done) { control.setVolume(150, done); }), std::nullopt);
    EXPECT_EQ(awaitDone([&](auto done) { control.setVolume(-3, done); }), std::nullopt);
    auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].path, "/rc");
    EXPECT_EQ(requests[2].body, RenderingControl::setVolume(100).envelope());
    EXPECT_EQ(requests[3].body, RenderingControl::setVolume(0).envelope());
}

TEST_F(DlnaControlTest, VolumeWithoutRenderingControlSendsNothing) {
    tv_.renderingControlUrl.reset();
    DlnaControl control(tv_);
    auto volume = awaitRead<int>([&](auto done) { control.volume(done); });
    EXPECT_FALSE(volume.value);
    EXPECT_FALSE(volume.error);
    EXPECT_EQ(awaitDone([&](auto done) { control.setVolume(50, done); }), std::nullopt);
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(DlnaControlTest, BadOrForeignControlAddressesAreRefusedWithoutTraffic) {
    for (std::string address :
         {"", "not a url", "/relative", "file:///etc/passwd", "https://127.0.0.1/x"}) {
        TvRenderer tv{"i", "n", address, address};
        DlnaControl control(tv);
        auto error = awaitDone([&](auto done) { control.stop(done); });
        ASSERT_TRUE(error) << address;
        EXPECT_EQ(error->description(), "bad control URL " + address);
        auto volume = awaitRead<int>([&](auto done) { control.volume(done); });
        ASSERT_TRUE(volume.error);
        EXPECT_EQ(volume.error->description(), "bad control URL " + address);
    }
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(DlnaControlTest, RedirectsAreNotFollowed) {
    answer("Stop", TestHttpServer::Response{
                       302, "Found", {{"Location", server_->url("/elsewhere")}}, "", true, false});
    DlnaControl control(tv_);
    auto error = awaitDone([&](auto done) { control.stop(done); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Stop failed with HTTP 302");
    EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(DlnaControlTest, OversizedRepliesFail) {
    answer("GetPositionInfo", status(200, std::string(2048, 'x')));
    DlnaSettings settings;
    settings.maxReplyBytes = 1024;
    DlnaControl control(tv_, settings);
    auto position = awaitRead<CastPosition>([&](auto done) { control.position(done); });
    EXPECT_FALSE(position.value);
    ASSERT_TRUE(position.error);
    EXPECT_EQ(position.error->description(), "the answer is larger than 1024 bytes");
}

TEST_F(DlnaControlTest, SilentRendererTimesOut) {
    answer("Play", TestHttpServer::Response{200, "OK", {}, "", true, true});
    DlnaSettings settings;
    settings.timeout = std::chrono::milliseconds(200);
    DlnaControl control(tv_, settings);
    auto error = awaitDone([&](auto done) { control.resume(done); });
    ASSERT_TRUE(error);
    EXPECT_NE(error->description().find("timed out"), std::string::npos) << error->description();
}

TEST_F(DlnaControlTest, RunsOnTheGivenWorkerAndDeliversThroughTheGivenQueue) {
    std::atomic<int> worked{0}, delivered{0};
    DlnaSettings settings;
    settings.worker = [&](std::function<void()> task) {
        ++worked;
        std::thread(std::move(task)).detach();
    };
    settings.deliver = [&](std::function<void()> task) {
        ++delivered;
        task();
    };
    DlnaControl control(tv_, settings);
    auto caller = std::this_thread::get_id();
    std::thread::id completedOn;
    EXPECT_EQ(awaitDone([&](auto done) {
                  control.pause([&, done](Result<void> e) {
                      completedOn = std::this_thread::get_id();
                      done(e);
                  });
              }),
              std::nullopt);
    EXPECT_EQ(worked, 1);
    EXPECT_EQ(delivered, 1);
    EXPECT_NE(completedOn, caller);
}

}  // namespace
}  // namespace pontil

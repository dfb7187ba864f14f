#include <gtest/gtest.h>

#include "PontilKit/tv/AvTransport.h"
#include "PontilKit/tv/RenderingControl.h"
#include "PontilKit/tv/XmlElement.h"
#include "tests/kit/TvPrinters.h"

namespace pontil {
namespace {

TEST(SoapCall, EnvelopeWrapsTheEscapedArgumentsInTheAction) {
    EXPECT_EQ(AvTransport::pause().envelope(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
              "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
              "<u:Pause xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
              "<InstanceID>0</InstanceID></u:Pause></s:Body></s:Envelope>");
    SoapCall call{"urn:x", "Do", {{"A", "1 < 2 & 'q'"}}};
    EXPECT_NE(call.envelope().find("<A>1 &lt; 2 &amp; &apos;q&apos;</A>"), std::string::npos);
    EXPECT_EQ(call.soapAction(), "\"urn:x#Do\"");
    EXPECT_EQ(call.argument("A"), "1 < 2 & 'q'");
    EXPECT_EQ(call.argument("B"), std::nullopt);
    SoapCall swapped{"urn:x", "Do", {{"A", "1"}, {"B", "2"}}};
    SoapCall ordered{"urn:x", "Do", {{"B", "2"}, {"A", "1"}}};
    EXPECT_NE(swapped, ordered);
}

TEST(SoapCall, BuildersNameActionsAndArgumentsInOrder) {
    using Args = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        SoapCall call;
        std::string_view service;
        const char* action;
        Args arguments;
    };
    const Case cases[] = {
        {AvTransport::play(), AvTransport::service, "Play", {{"InstanceID", "0"}, {"Speed", "1"}}},
        {AvTransport::pause(), AvTransport::service, "Pause", {{"InstanceID", "0"}}},
        {AvTransport::stop(), AvTransport::service, "Stop", {{"InstanceID", "0"}}},
        {AvTransport::seek(59'999),
         AvTransport::service,
         "Seek",
         {{"InstanceID", "0"}, {"Unit", "REL_TIME"}, {"Target", "0:00:59"}}},
        {AvTransport::seek(-1),
         AvTransport::service,
         "Seek",
         {{"InstanceID", "0"}, {"Unit", "REL_TIME"}, {"Target", "0:00:00"}}},
        {AvTransport::positionInfo(),
         AvTransport::service,
         "GetPositionInfo",
         {{"InstanceID", "0"}}},
        {AvTransport::transportInfo(),
         AvTransport::service,
         "GetTransportInfo",
         {{"InstanceID", "0"}}},
        {RenderingControl::getVolume(),
         RenderingControl::service,
         "GetVolume",
         {{"InstanceID", "0"}, {"Channel", "Master"}}},
        {RenderingControl::setVolume(150),
         RenderingControl::service,
         "SetVolume",
         {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "100"}}},
        {RenderingControl::setVolume(-5),
         RenderingControl::service,
         "SetVolume",
         {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "0"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call, (SoapCall{std::string(c.service), c.action, c.arguments})) << c.action;
    }
    auto set = AvTransport::setUri("http://h/a.mp3", "T", "audio/mpeg", 5);
    EXPECT_EQ(set.action, "SetAVTransportURI");
    EXPECT_EQ(set.arguments.size(), 3u);
    EXPECT_EQ(set.argument("CurrentURI"), "http://h/a.mp3");
    EXPECT_EQ(set.argument("CurrentURIMetaData"),
              AvTransport::metadata("http://h/a.mp3", "T", "audio/mpeg", 5));
}

TEST(AvTransport, MetadataDescribesTheItem) {
    EXPECT_EQ(
        AvTransport::metadata("http://h/a?x=1&y=2", "Song", "audio/mpeg", 1234),
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
        "<item id=\"0\" parentID=\"-1\" restricted=\"1\"><dc:title>Song</dc:title>"
        "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
        "<res protocolInfo=\"http-get:*:audio/mpeg:*\" size=\"1234\">http://h/a?x=1&amp;y=2</res>"
        "</item></DIDL-Lite>");
    auto app = AvTransport::metadata("u", "t", "application/ogg", std::nullopt);
    EXPECT_NE(app.find("<upnp:class>object.item.videoItem</upnp:class>"), std::string::npos);
    EXPECT_EQ(app.find("size="), std::string::npos);
    EXPECT_EQ(AvTransport::metadata("u", "t", "video/mp4", -1).find("size="), std::string::npos);
    auto photo = AvTransport::metadata("u", "t", "image/png", 0);
    EXPECT_NE(photo.find(">object.item.imageItem.photo<"), std::string::npos);
    EXPECT_NE(photo.find(" size=\"0\">"), std::string::npos);
}

TEST(AvTransport, TitleIsEscapedInTheMetadataAndAgainInTheEnvelope) {
    auto call = AvTransport::setUri("http://h/v.mp4", "Tom & Jerry <1>\x01\x1f\t", "video/mp4",
                                    std::nullopt);
    auto didl = *call.argument("CurrentURIMetaData");
    EXPECT_NE(didl.find("<dc:title>Tom &amp; Jerry &lt;1&gt;\t</dc:title>"), std::string::npos);
    auto envelope = call.envelope();
    EXPECT_NE(
        envelope.find("&lt;dc:title&gt;Tom &amp;amp; Jerry &amp;lt;1&amp;gt;\t&lt;/dc:title&gt;"),
        std::string::npos);
    // What the TV reads back: the envelope yields the DIDL text, which
    // yields the title without the forbidden control characters.
    auto root = XmlElement::parse(envelope);
    ASSERT_TRUE(root);
    auto value = root->firstNamed("CurrentURIMetaData");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text, didl);
    auto item = XmlElement::parse(value->text);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->firstNamed("title")->text, "Tom & Jerry <1>\t");
}

TEST(AvTransport, WritesTime) {
    const std::pair<int64_t, const char*> cases[] = {
        {3'723'500, "1:02:03"}, {0, "0:00:00"},        {90'000'000, "25:00:00"},
        {59'999, "0:00:59"},    {-1, "0:00:00"},       {-86'400'000, "0:00:00"},
        {999, "0:00:00"},       {3'599'999, "0:59:59"}};
    for (const auto& [millis, text] : cases) EXPECT_EQ(AvTransport::time(millis), text) << millis;
}

TEST(AvTransport, ReadsTime) {
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"1:02:03", 3'723'000},
        {"0:00:03.5", 3'500},
        {" 0:01:00.9999 \n", 60'999},
        {"10:00:00", 36'000'000},
        {"+1:-1:+0", 3'540'000},
        {"0:00", std::nullopt},
        {"0:00:00:00", std::nullopt},
        {":00:01", std::nullopt},
        {"0::01", std::nullopt},
        {"0:00:", std::nullopt},
        {"NOT_IMPLEMENTED", std::nullopt},
        {"", std::nullopt},
        {"a:00:01", std::nullopt},
        {"0:00:1x", std::nullopt},
        {"0:00:inf", std::nullopt},
        {"0:00:nan", std::nullopt},
        {"0:00:1e300", std::nullopt},
        {"9223372036854775807:00:00", std::nullopt},
        {"99999999999999999999:00:00", std::nullopt},
    };
    for (const auto& [text, millis] : cases)
        EXPECT_EQ(AvTransport::parseTime(text), millis) << text;
}

std::string positionReply(const std::string& rel, const std::string& duration) {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
           "<u:GetPositionInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
           "<Track>1</Track><TrackDuration>" +
           duration + "</TrackDuration><RelTime>" + rel +
           "</RelTime></u:GetPositionInfoResponse></s:Body></s:Envelope>";
}

TEST(AvTransport, ReadsPositionReplies) {
    const std::tuple<std::string, std::optional<CastPosition>> cases[] = {
        {positionReply("0:01:00", "0:03:00"), CastPosition{60'000, 180'000}},
        {positionReply("0:01:00", "NOT_IMPLEMENTED"), CastPosition{60'000, 0}},
        {positionReply("NOT_IMPLEMENTED", "0:03:00"), std::nullopt},
        {"<a><RelTime>0:00:01</RelTime></a>", CastPosition{1'000, 0}},
        {"<s:Fault><faultstring>UPnPError</faultstring></s:Fault>", std::nullopt},
        {"", std::nullopt},
        {"not xml", std::nullopt},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(AvTransport::position(body), expected) << body;
}

TEST(AvTransport, ReadsTransportStates) {
    auto reply = [](const std::string& s) {
        return "<s:Envelope><s:Body><u:R><CurrentTransportState>" + s +
               "</CurrentTransportState></u:R></s:Body></s:Envelope>";
    };
    const std::pair<std::string, std::optional<CastState>> cases[] = {
        {reply("PLAYING"), CastState::playing},
        {reply("  paused_playback \n"), CastState::paused},
        {reply("PAUSED_RECORDING"), CastState::paused},
        {reply("STOPPED"), CastState::stopped},
        {reply("NO_MEDIA_PRESENT"), CastState::stopped},
        {reply("TRANSITIONING"), CastState::loading},
        {reply("RECORDING"), std::nullopt},
        {reply(""), std::nullopt},
        {"<a/>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(AvTransport::state(body), expected) << body;
    EXPECT_EQ(CastState::fromWire(std::nullopt), std::nullopt);
}

TEST(RenderingControl, ReadsVolumeReplies) {
    auto reply = [](const std::string& v) {
        return "<s:Envelope><s:Body><u:GetVolumeResponse><CurrentVolume>" + v +
               "</CurrentVolume></u:GetVolumeResponse></s:Body></s:Envelope>";
    };
    const std::pair<std::string, std::optional<int>> cases[] = {
        {reply("42"), 42},          {reply(" +7 "), 7},
        {reply("-3"), -3},          {reply("250"), 250},
        {reply(""), std::nullopt},  {reply("4.5"), std::nullopt},
        {reply("x"), std::nullopt}, {reply("99999999999"), std::nullopt},
        {"<a/>", std::nullopt},     {"garbage", std::nullopt},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(RenderingControl::volume(body), expected) << body;
}

}  // namespace
}  // namespace pontil

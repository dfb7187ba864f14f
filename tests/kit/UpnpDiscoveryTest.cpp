#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "PontilKit/base/TextTools.h"
#include "PontilKit/tv/CastKind.h"
#include "PontilKit/tv/Ssdp.h"
#include "PontilKit/tv/TvRenderer.h"
#include "PontilKit/tv/XmlElement.h"
#include "tests/kit/TvPrinters.h"
#include "tests/support/Needs.h"

namespace pontil {
namespace {

TEST(Ssdp, SearchMessageHasFiveHeaderLinesAndAnEmptyLine) {
    auto message = Ssdp::searchMessage(Ssdp::renderer, std::chrono::seconds(2));
    EXPECT_EQ(message,
              "M-SEARCH * HTTP/1.1\r\n"
              "HOST: 239.255.255.250:1900\r\n"
              "MAN: \"ssdp:discover\"\r\n"
              "MX: 2\r\n"
              "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n"
              "\r\n");
    auto lines = text::splitKeepingEmpty(message, '\n');
    EXPECT_EQ(lines.size(), 7u);  // six CR LF-ended lines, then nothing
}

struct SsdpCase {
    const char* name;
    const char* datagram;
    std::optional<SsdpReply> expected;
};

TEST(Ssdp, ReadsAnswersAndAnnouncements) {
    const SsdpCase cases[] = {
        {"search answer",
         "HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.5:49152/d.xml\r\nST: st\r\nNT: nt\r\nUSN: "
         "u\r\n\r\n",
         SsdpReply{"http://10.0.0.5:49152/d.xml", "u", "st"}},
        {"lower-case status and header names", "http/1.1 200 ok\nlocation:http://h/\nnt:  nt  \n",
         SsdpReply{"http://h/", "", "nt"}},
        {"neither ST nor NT", "HTTP/1.1 200 OK\r\nLocation: http://h/\r\n",
         SsdpReply{"http://h/", "", ""}},
        {"alive announcement",
         "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\nNT: t\r\nLOCATION: http://h/\r\n",
         SsdpReply{"http://h/", "", "t"}},
        {"byebye", "NOTIFY * HTTP/1.1\r\nNTS: ssdp:byebye\r\nLOCATION: http://h/\r\n",
         std::nullopt},
        {"byebye compares case-sensitively",
         "NOTIFY * HTTP/1.1\r\nNTS: SSDP:BYEBYE\r\nLOCATION: http://h/\r\n",
         SsdpReply{"http://h/", "", ""}},
        {"upper-case scheme", "HTTP/1.1 200 OK\r\nLOCATION: HTTP://h/\r\n", std::nullopt},
        {"no location", "HTTP/1.1 200 OK\r\nST: x\r\n", std::nullopt},
        {"other status", "HTTP/1.1 404 Not Found\r\nLOCATION: http://h/\r\n", std::nullopt},
        {"a search request", "M-SEARCH * HTTP/1.1\r\nLOCATION: http://h/\r\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"later header wins", "HTTP/1.1 200 OK\r\nLOCATION: http://a/\r\nLOCATION: http://b/\r\n",
         SsdpReply{"http://b/", "", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(Ssdp::parse(c.datagram), c.expected) << c.name;
}

TEST(Ssdp, ReplyComesOnlyFromTheHostItNames) {
    SsdpReply reply{"http://10.0.0.5:49152/d.xml", "", ""};
    EXPECT_TRUE(reply.comesFrom("10.0.0.5"));
    EXPECT_FALSE(reply.comesFrom("10.0.0.6"));
    EXPECT_FALSE((SsdpReply{"http://127.0.0.1:631/", "", ""}.comesFrom("10.0.0.5")));
    EXPECT_FALSE((SsdpReply{"http://10.0.0.5@127.0.0.1/", "", ""}.comesFrom("10.0.0.5")));
    EXPECT_FALSE((SsdpReply{"httpjunk", "", ""}.comesFrom("10.0.0.5")));
}

TEST(XmlElement, BuildsTheTreeWithLocalNamesAndDirectText) {
    auto root = XmlElement::parse(
        "\n  <?xml version=\"1.0\"?><s:Envelope xmlns:s=\"x\"><s:Body a=\"1\">one<u:R>in</u:R>"
        "two &amp; &#x41;<![CDATA[cdata]]></s:Body><Empty/></s:Envelope>\n");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "Envelope");
    ASSERT_EQ(root->elements.size(), 2u);
    const XmlElement* body = root->child("Body");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->text, "onetwo & A");
    EXPECT_EQ(body->child("R")->text, "in");
    EXPECT_EQ(root->child("body"), nullptr);
    EXPECT_EQ(root->childText("Empty"), std::nullopt);
    // A prefix with no declaration still reads (prefixes are only dropped).
    auto undeclared = XmlElement::parse("<u:a><v:b>x</v:b></u:a>");
    ASSERT_TRUE(undeclared);
    EXPECT_EQ(undeclared->childText("b"), "x");
}

TEST(XmlElement, DescendantsAreDepthFirstBelowTheElement) {
    auto root = XmlElement::parse("<x id='a'><x><x/></x><y><x/></y></x>");
    ASSERT_TRUE(root);
    auto found = root->descendants("x");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], root->elements[0].get());
    EXPECT_EQ(found[1], root->elements[0]->elements[0].get());
    EXPECT_EQ(found[2], root->elements[1]->elements[0].get());
    EXPECT_EQ(root->children("x").size(), 1u);
}

TEST(XmlElement, RefusesMalformedDeepOrEntityLadenInput) {
    const char* bad[] = {"",           "<a>", "<a></b>", "<a/><b/>", "text", "<a>&undefined;</a>",
                         "<a>\xff</a>"};
    for (auto* text : bad) EXPECT_EQ(XmlElement::parse(text), nullptr) << text;

    std::string deep;
    for (int i = 0; i < XmlElement::maxDepth + 1; ++i) deep += "<a>";
    for (int i = 0; i < XmlElement::maxDepth + 1; ++i) deep += "</a>";
    EXPECT_EQ(XmlElement::parse(deep), nullptr);
    std::string fits;
    for (int i = 0; i < XmlElement::maxDepth; ++i) fits += "<a>";
    for (int i = 0; i < XmlElement::maxDepth; ++i) fits += "</a>";
    EXPECT_NE(XmlElement::parse(fits), nullptr);

    // Billion laughs: expat's amplification limit stops it.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><l>&l9;</l>";
    EXPECT_EQ(XmlElement::parse(laughs), nullptr);
}

TEST(XmlElement, NeverReadsExternalEntities) {
    char path[] = "/tmp/pontil-xml-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "secret", 6), 6);
    close(fd);
    std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"file://" +
                      std::string(path) + "\">]><a>&e;</a>";
    auto root = XmlElement::parse(doc);
    unlink(path);
    if (root) {
        EXPECT_EQ(root->text.find("secret"), std::string::npos);
    }
}

TEST(XmlElement, EscapeReplacesTheFivePredefinedCharacters) {
    EXPECT_EQ(XmlElement::escape("a<b & \"c\" 'd'>é"),
              "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;é");
    EXPECT_EQ(XmlElement::escape(XmlElement::escape("&")), "&amp;amp;");
}

// A description with the renderer as an embedded device of a root device
// that offers no AVTransport.
constexpr const char* embeddedDescription = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
 <device>
  <UDN>uuid:root</UDN><friendlyName>Root</friendlyName>
  <serviceList><service>
   <serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType>
   <controlURL>/root/rc</controlURL>
  </service></serviceList>
  <deviceList><device>
   <UDN> uuid:inner </UDN><friendlyName>Inner TV</friendlyName>
   <serviceList>
    <service><serviceType>urn:schemas-upnp-org:service:AVTransport:2</serviceType>
     <controlURL> av </controlURL></service>
   </serviceList>
  </device></deviceList>
 </device>
</root>)";

std::string description(const std::string& deviceBody, const std::string& urlBase = "") {
    return "<root>" + (urlBase.empty() ? "" : "<URLBase>" + urlBase + "</URLBase>") + "<device>" +
           deviceBody + "</device></root>";
}

std::string service(const std::string& type, const std::string& control) {
    return "<service><serviceType>urn:schemas-upnp-org:service:" + type + "</serviceType>" +
           (control.empty() ? "" : "<controlURL>" + control + "</controlURL>") + "</service>";
}

struct DescriptionCase {
    const char* name;
    std::string text;
    std::optional<TvRenderer> expected;
};

TEST(TvRenderer, ReadsDeviceDescriptions) {
    const std::string location = "http://10.0.0.5:49152/dev/desc.xml";
    const std::string named = "<UDN>uuid:tv</UDN><friendlyName>Den TV</friendlyName>";
    auto services = [](const std::string& s) { return "<serviceList>" + s + "</serviceList>"; };
    const DescriptionCase cases[] = {
        {"slash control replaces the path",
         description(named + services(service("AVTransport:1", "/ctl/av") +
                                      service("RenderingControl:1", "/ctl/rc"))),
         TvRenderer{"uuid:tv", "Den TV", "http://10.0.0.5:49152/ctl/av",
                    "http://10.0.0.5:49152/ctl/rc"}},
        {"relative control replaces the last segment",
         description(named + services(service("AVTransport:1", "av"))),
         TvRenderer{"uuid:tv", "Den TV", "http://10.0.0.5:49152/dev/av", std::nullopt}},
        {"absolute control on the same host is kept",
         description(named + services(service("AVTransport:1", "http://10.0.0.5:8080/x"))),
         TvRenderer{"uuid:tv", "Den TV", "http://10.0.0.5:8080/x", std::nullopt}},
        {"URLBase wins over the location",
         description(named + services(service("AVTransport:1", "av")),
                     "http://10.0.0.5:7000/base/"),
         TvRenderer{"uuid:tv", "Den TV", "http://10.0.0.5:7000/base/av", std::nullopt}},
        {"blank URLBase falls back to the location",
         description(named + services(service("AVTransport:1", "/av")), "  "),
         TvRenderer{"uuid:tv", "Den TV", "http://10.0.0.5:49152/av", std::nullopt}},
        {"no name, no UDN",
         description("<friendlyName> </friendlyName>" + services(service("AVTransport:1", "/av"))),
         TvRenderer{location, "10.0.0.5", "http://10.0.0.5:49152/av", std::nullopt}},
        {"CDATA name counts as missing",
         description("<UDN>u</UDN><friendlyName><![CDATA[Hidden]]></friendlyName>" +
                     services(service("AVTransport:1", "/av"))),
         TvRenderer{"u", "10.0.0.5", "http://10.0.0.5:49152/av", std::nullopt}},
        {"embedded renderer; the root's RenderingControl is not used", embeddedDescription,
         TvRenderer{"uuid:inner", "Inner TV", "http://10.0.0.5:49152/dev/av", std::nullopt}},
        {"first AVTransport without control gives the device up",
         description(named +
                     services(service("AVTransport:1", "") + service("AVTransport:1", "/av"))),
         std::nullopt},
        {"no AVTransport", description(named + services(service("RenderingControl:1", "/rc"))),
         std::nullopt},
        {"not XML", "<root><device>", std::nullopt},
        // Control addresses may only lead to plain http on the description's host.
        {"control on another host is refused",
         description(named + services(service("AVTransport:1", "http://10.0.0.9/av"))),
         std::nullopt},
        {"URLBase on loopback is refused",
         description(named + services(service("AVTransport:1", "av")), "http://127.0.0.1:631/"),
         std::nullopt},
        {"https control is refused",
         description(named + services(service("AVTransport:1", "https://10.0.0.5/av"))),
         std::nullopt},
        {"RenderingControl elsewhere is dropped",
         description(named + services(service("AVTransport:1", "/av") +
                                      service("RenderingControl:1", "http://192.168.1.1/rc"))),
         TvRenderer{"uuid:tv", "Den TV", "http://10.0.0.5:49152/av", std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TvRenderer::parse(c.text, location), c.expected) << c.name;
}

TEST(TvRenderer, HostComesFromTheCastEndpointOrTheControlAddress) {
    EXPECT_EQ((TvRenderer{"i", "n", "http://10.0.0.5:1/x"}).host(), "10.0.0.5");
    EXPECT_EQ((TvRenderer{"i", "n", "", std::nullopt, CastEndpoint{"10.0.0.7", 8009}}).host(),
              "10.0.0.7");
    EXPECT_EQ((TvRenderer{"i", "n", "not a url"}).host(), "");
}

// The description Debian's gmediarender publishes, straight from the program.
TEST(TvRenderer, ReadsGmediarenderDescription) {
    FILE* pipe =
        popen("gmediarender --dump-devicedesc -f 'Pontil & Co' -u test-1 2>/dev/null", "r");
    std::string xml;
    if (pipe) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) xml.append(buffer, n);
        pclose(pipe);
    }
    if (xml.find("<root") == std::string::npos) PONTIL_SKIP() << "gmediarender is not installed";
    auto tv = TvRenderer::parse(xml, "http://10.1.2.3:49152/description.xml");
    ASSERT_TRUE(tv);
    EXPECT_EQ(tv->id, "uuid:test-1");
    EXPECT_EQ(tv->name, "Pontil & Co");
    EXPECT_EQ(tv->avTransportUrl, "http://10.1.2.3:49152/upnp/control/rendertransport1");
    EXPECT_EQ(tv->renderingControlUrl, "http://10.1.2.3:49152/upnp/control/rendercontrol1");
    EXPECT_FALSE(tv->cast);
}

TEST(CastKind, FollowsTheTopLevelMimeType) {
    EXPECT_EQ(CastKind::of("Video/MP4"), CastKind::video);
    EXPECT_EQ(CastKind::of("image/jpeg"), CastKind::photo);
    EXPECT_EQ(CastKind::of("//audio/"), CastKind::music);
    EXPECT_EQ(CastKind::of("application/ogg"), std::nullopt);
    EXPECT_EQ(CastKind::of(""), std::nullopt);
    EXPECT_EQ(CastKind::of(std::nullopt), std::nullopt);
    EXPECT_EQ(CastKind::fromRawValue("object.item.videoItem"), CastKind::video);
    EXPECT_EQ(CastKind::fromRawValue("video"), std::nullopt);
}

}  // namespace
}  // namespace pontil

// The native-messaging manifests the application writes for each installed
// browser, in a home folder of the test's own.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Pontil/browser/BrowserHosts.h"
#include "PontilKit/base/JSONValue.h"
#include "PontilKit/messages/Browser.h"
#include "tests/support/TestFiles.h"

using namespace pontil;

namespace {

namespace fs = std::filesystem;

mode_t manifestModeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class ManifestHome {
  public:
    ManifestHome() {
        fs::create_directories(config());
        host_ = temp_.path() / "Pontil Build" / "pontil-browser-host";
        fs::create_directories(host_.parent_path());
        std::ofstream(host_) << "#!/bin/sh\n";
        ::chmod(host_.c_str(), 0755);
    }
    fs::path home() const { return temp_.path() / "home"; }
    fs::path config() const { return home() / ".config"; }
    const fs::path& host() const { return host_; }
    BrowserHosts hosts() const { return BrowserHosts({config(), home(), host_}); }
    fs::path chromiumManifest(const std::string& folder) const {
        return config() / folder / "NativeMessagingHosts/com.varnholt.pontil.json";
    }
    fs::path firefoxManifest() const {
        return home() / ".mozilla/native-messaging-hosts/com.varnholt.pontil.json";
    }
    // Every manifest file under the home folder.
    std::vector<fs::path> written() const {
        std::vector<fs::path> out;
        for (auto& entry : fs::recursive_directory_iterator(home()))
            if (entry.path().filename() == "com.varnholt.pontil.json") out.push_back(entry.path());
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    test::TempFolder temp_;
    fs::path host_;
};

JSONObject manifestAt(const fs::path& file) {
    auto value = JSONValue::decode(test::readFile(file));
    return value && value->asObject() ? *value->asObject() : JSONObject{};
}

TEST(BrowserHostsManifests, ChromeAndMozillaGiveTwoFilesEachWithOnlyItsOwnKey) {
    ManifestHome home;
    fs::create_directories(home.config() / "google-chrome");
    fs::create_directories(home.home() / ".mozilla");
    home.hosts().registerHosts();
    EXPECT_EQ(home.written(), (std::vector<fs::path>{home.chromiumManifest("google-chrome"),
                                                     home.firefoxManifest()}));

    auto chrome = manifestAt(home.chromiumManifest("google-chrome"));
    EXPECT_EQ(
        chrome,
        (JSONObject{{"name", JSONValue("com.varnholt.pontil")},
                    {"description", JSONValue("Pontil")},
                    {"path", JSONValue(home.host().string())},
                    {"type", JSONValue("stdio")},
                    {"allowed_origins",
                     JSONValue::array({JSONValue("chrome-extension://" +
                                                 std::string(Browser::chromiumIds[0]) + "/")})}}));
    auto firefox = manifestAt(home.firefoxManifest());
    EXPECT_EQ(
        firefox,
        (JSONObject{{"name", JSONValue("com.varnholt.pontil")},
                    {"description", JSONValue("Pontil")},
                    {"path", JSONValue(home.host().string())},
                    {"type", JSONValue("stdio")},
                    {"allowed_extensions", JSONValue::array({JSONValue(Browser::firefoxId)})}}));
    EXPECT_EQ(manifestModeOf(home.firefoxManifest()), 0644);
}

TEST(BrowserHostsManifests, EveryChromiumFamilyFolderPresentGetsOne) {
    ManifestHome home;
    for (const auto& folder : BrowserHosts::chromiumFolders())
        fs::create_directories(home.config() / folder);
    fs::create_directories(home.config() / "google-chrome-unstable");  // not ours to serve
    home.hosts().registerHosts();
    std::vector<fs::path> expected;
    for (const auto& folder : BrowserHosts::chromiumFolders())
        expected.push_back(home.chromiumManifest(folder));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(home.written(), expected);
}

TEST(BrowserHostsManifests, APlainFileInsteadOfAFolderSkipsOnlyThatBrowser) {
    ManifestHome home;
    std::ofstream(home.config() / "chromium") << "not a folder";
    fs::create_directories(home.config() / "vivaldi");
    fs::create_directories(home.config() / "microsoft-edge");
    std::ofstream(home.config() / "microsoft-edge" / "NativeMessagingHosts") << "a file";
    home.hosts().registerHosts();
    EXPECT_EQ(home.written(), (std::vector<fs::path>{home.chromiumManifest("vivaldi")}));
    EXPECT_EQ(test::readFile(home.config() / "chromium"), "not a folder");
}

TEST(BrowserHostsManifests, WithoutAnExecutableHostNothingIsWrittenAndOldFilesStay) {
    ManifestHome home;
    fs::create_directories(home.config() / "google-chrome/NativeMessagingHosts");
    std::ofstream(home.chromiumManifest("google-chrome")) << "earlier";
    fs::create_directories(home.home() / ".mozilla");
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        auto places = BrowserHosts::Places{home.config(), home.home(), home.host()};
        if (variant == 0) places.hostProgram = home.host().parent_path() / "missing";
        if (variant == 1) ::chmod(home.host().c_str(), 0644);
        if (variant == 2) places.hostProgram = home.host().parent_path();  // a folder
        BrowserHosts(places).registerHosts();
        EXPECT_EQ(home.written(), (std::vector<fs::path>{home.chromiumManifest("google-chrome")}));
        EXPECT_EQ(test::readFile(home.chromiumManifest("google-chrome")), "earlier");
    }
}

TEST(BrowserHostsManifests, SpacesAndSlashesAreWrittenPlainAndTwiceGivesTheSameFiles) {
    ManifestHome home;
    fs::create_directories(home.config() / "BraveSoftware/Brave-Browser");
    fs::create_directories(home.home() / ".mozilla");
    home.hosts().registerHosts();
    auto brave = test::readFile(home.chromiumManifest("BraveSoftware/Brave-Browser"));
    auto firefox = test::readFile(home.firefoxManifest());
    EXPECT_NE(brave.find("\"" + home.host().string() + "\""), std::string::npos) << brave;
    EXPECT_NE(brave.find("Pontil Build/pontil-browser-host"), std::string::npos);
    EXPECT_NE(brave.find("\"chrome-extension://"), std::string::npos);
    EXPECT_EQ(brave.find("\\/"), std::string::npos);
    EXPECT_GT(std::count(brave.begin(), brave.end(), '\n'), 5);  // pretty-printed

    home.hosts().registerHosts();
    EXPECT_EQ(test::readFile(home.chromiumManifest("BraveSoftware/Brave-Browser")), brave);
    EXPECT_EQ(test::readFile(home.firefoxManifest()), firefox);
    EXPECT_EQ(home.written().size(), 2u);
}

}  // namespace

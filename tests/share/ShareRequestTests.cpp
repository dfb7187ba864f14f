#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Pontil/platform/Workspace.h"
#include "Pontil/share/ShareRequest.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;

constexpr const char* kId = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// A "Shares" folder with its "Attachments", as the send-to command leaves it.
class ShareRequestTest : public ::testing::Test {
  protected:
    test::TempFolder temp;
    fs::path inbox = temp / "Shares";
    fs::path attachments = ShareRequest::attachments(inbox);

    void SetUp() override { fs::create_directories(attachments); }

    fs::path record(const std::string& id = kId) const { return inbox / (id + ".json"); }

    void writeRecord(const std::string& bytes, const std::string& id = kId) const {
        std::ofstream(record(id), std::ios::binary) << bytes;
    }

    // A copy in its own folder under Attachments.
    fs::path attach(const std::string& name, const std::string& folder = "F1") const {
        auto file = attachments / folder / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "content of " << name;
        return file;
    }

    static std::string recordOf(const std::vector<std::string>& urls,
                                const std::vector<std::string>& texts) {
        auto list = [](const std::vector<std::string>& items) {
            std::string out = "[";
            for (const auto& item : items) out += (out.size() > 1 ? ",\"" : "\"") + item + "\"";
            return out + "]";
        };
        return "{\"files\":" + list(urls) + ",\"texts\":" + list(texts) + "}";
    }
};

TEST_F(ShareRequestTest, UrlsThatNameNoRecordTouchNothing) {
    const std::string id = kId;
    const std::vector<std::string> urls = {
        "PONTIL://share/" + id,                                 // the scheme is compared exactly
        "Pontil://share/" + id,                                 //
        "pontil://SHARE/" + id,                                 // so is the host
        "pontil://other/" + id,                                 //
        "pontil://sharex/" + id,                                //
        "pontil://share:1/" + id,                               //
        "pontil:share/" + id,                                   // no host
        "share/" + id,                                          // no scheme
        "pontil://share/",                                      // no UUID
        "pontil://share/not-a-uuid",                            //
        "pontil://share/" + id + "0",                           // one digit too many
        "pontil://share/0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D",      // no hyphens
        "pontil://share/0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4G",  // not hex
        "pontil://share/../" + id.substr(0, 33) + "abc",        //
    };
    writeRecord(recordOf({}, {"hello"}));
    for (const auto& url : urls) {
        EXPECT_FALSE(ShareRequest::take(url, inbox)) << url;
        EXPECT_TRUE(fs::exists(record())) << url;
    }
}

TEST_F(ShareRequestTest, LowerCaseUuidTakesTheUpperCaseRecordOnce) {
    writeRecord(recordOf({}, {"hello"}));
    std::string url = "pontil://share/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

    auto taken = ShareRequest::take(url, inbox);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->texts, std::vector<std::string>{"hello"});
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_FALSE(ShareRequest::take(url, inbox));
}

TEST_F(ShareRequestTest, MalformedRecordsGiveNothingAndAreRemoved) {
    const std::vector<std::string> bad = {
        "",
        "{}",
        R"({"files":[]})",
        R"({"texts":[]})",
        "[]",
        "not json",
        R"({"files":"x","texts":[]})",
        R"({"files":[1],"texts":[]})",
        R"({"files":[],"texts":[null]})",
        R"({"files":[],"texts":[]})"
        "garbage",
    };
    for (const auto& bytes : bad) {
        writeRecord(bytes);
        EXPECT_FALSE(ShareRequest::take(std::string("pontil://share/") + kId, inbox)) << bytes;
        EXPECT_FALSE(fs::exists(record())) << bytes;
    }
}

TEST_F(ShareRequestTest, EmptyArraysGiveAnEmptyRecord) {
    // Member order, further members and an escaped solidus do not matter.
    writeRecord(R"({"extra":{"a":1},"texts":[],"files":[]})");
    auto taken = ShareRequest::take(std::string("pontil://share/") + kId, inbox);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->isEmpty());
    EXPECT_FALSE(taken->text());

    writeRecord(R"({"texts":["https:\/\/example.org\/a"],"files":[]})");
    taken = ShareRequest::take(std::string("pontil://share/") + kId, inbox);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->texts, std::vector<std::string>{"https://example.org/a"});
}

TEST(ShareRequestText, ChoosesOneWebAddressElseJoinsAll) {
    struct Case {
        std::vector<std::string> texts;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"one"}, "one"},
        {{"one", "two"}, "one\ntwo"},
        {{"Look at this", "https://example.org/page"}, "https://example.org/page"},
        {{"a", "HTTP://EXAMPLE.ORG", "https://b.example"}, "HTTP://EXAMPLE.ORG"},
        {{"https://example.org/a b", "x"}, "https://example.org/a b\nx"},
        {{"https://example.org/\n"}, "https://example.org/\n"},
        {{"https://example.org/\xC2\xA0x"}, "https://example.org/\xC2\xA0x"},  // no-break space
        {{"https://", "ftp://example.org"}, "https://\nftp://example.org"},
        {{" https://example.org"}, " https://example.org"},
        {{"", ""}, "\n"},
    };
    for (const auto& c : cases) {
        ShareRequest request;
        request.texts = c.texts;
        EXPECT_EQ(request.text(), c.text) << ::testing::PrintToString(c.texts);
    }
}

TEST_F(ShareRequestTest, KeepsOnlyRegularFilesInsideAttachments) {
    auto spaced = attach("my photo.jpg", "F 2");
    auto plain = attach("notes.txt");
    auto outside = temp / "secret.txt";
    std::ofstream(outside) << "secret";
    fs::create_directories(attachments / "F3");
    fs::create_symlink(outside, attachments / "F3" / "link.txt");
    fs::create_symlink(plain, attachments / "F3" / "inner.txt");
    fs::create_directories(attachments / "F4" / "folder");
    ASSERT_EQ(::mkfifo((attachments / "F4" / "pipe").c_str(), 0600), 0);

    struct Case {
        std::string url;
        std::optional<fs::path> kept;
    };
    const std::string a = "file://" + attachments.string();
    const std::vector<Case> cases = {
        {fileUrl(spaced), spaced},
        {a + "/F%202/my%20photo.jpg", spaced},
        {"file://localhost" + plain.string(), plain},
        {"FILE://" + plain.string(), plain},
        {a + "/F3/inner.txt", plain},  // a link that stays inside
        {"http://x" + plain.string(), std::nullopt},
        {"http://x/etc/passwd", std::nullopt},
        {"file://example.org" + plain.string(), std::nullopt},
        {"file:" + plain.string(), std::nullopt},
        {fileUrl(outside), std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {a + "/../secret.txt", std::nullopt},
        {a + "/F3/link.txt", std::nullopt},
        {a + "/F4/folder", std::nullopt},
        {a + "/F4/pipe", std::nullopt},
        {a + "/F1/missing.txt", std::nullopt},
        {a + "/F1/notes.txt%00.jpg", std::nullopt},
        {a + "/F1/notes.txt?x=1", std::nullopt},
        {"file://" + attachments.string(), std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        writeRecord(recordOf({c.url}, {"t"}));
        auto taken = ShareRequest::take(std::string("pontil://share/") + kId, inbox);
        ASSERT_TRUE(taken) << c.url;
        std::vector<fs::path> expected;
        if (c.kept) expected.push_back(*c.kept);
        EXPECT_EQ(taken->files, expected) << c.url;
        EXPECT_EQ(taken->texts, std::vector<std::string>{"t"});
        EXPECT_FALSE(fs::exists(record()));
    }
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(ShareRequestTest, RecordLeftWithNothingIsDropped) {
    auto plain = attach("notes.txt");
    writeRecord(recordOf({"http://x/etc/passwd", "file:///etc/passwd"}, {}));
    EXPECT_FALSE(ShareRequest::take(std::string("pontil://share/") + kId, inbox));
    EXPECT_FALSE(fs::exists(record()));

    writeRecord(recordOf({"file:///etc/passwd", fileUrl(plain)}, {}));
    auto taken = ShareRequest::take(std::string("pontil://share/") + kId, inbox);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->files, std::vector<fs::path>{plain});
}

TEST_F(ShareRequestTest, ReadsAtMostOneMebibyte) {
    // Padding in a text member brings the record to an exact size.
    auto sized = [](size_t size) {
        std::string head = R"({"files":[],"texts":[""],"pad":")", tail = "\"}";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    writeRecord(sized(ShareRequest::maxRecordBytes));
    EXPECT_TRUE(ShareRequest::take(std::string("pontil://share/") + kId, inbox));

    writeRecord(sized(ShareRequest::maxRecordBytes + 1));
    EXPECT_FALSE(ShareRequest::take(std::string("pontil://share/") + kId, inbox));
    EXPECT_FALSE(fs::exists(record()));
}

TEST_F(ShareRequestTest, RecordThatIsALinkIsRemovedUnread) {
    auto outside = temp / "elsewhere.json";
    std::ofstream(outside) << recordOf({}, {"from a link"});
    fs::create_symlink(outside, record());
    EXPECT_FALSE(ShareRequest::take(std::string("pontil://share/") + kId, inbox));
    EXPECT_FALSE(fs::is_symlink(record()));
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(ShareRequestTest, SavedRecordIsTakenBack) {
    ShareRequest request;
    request.files = {attach("my photo.jpg", "A B"), attach("b.pdf")};
    request.texts = {"one", "https://example.org/x?y=\"z\""};
    fs::remove_all(inbox / "fresh");
    auto url = request.save(inbox / "fresh");

    ASSERT_EQ(url.size(), std::string("pontil://share/").size() + 36);
    auto id = url.substr(url.size() - 36);
    EXPECT_EQ(id, [&] {
        std::string upper = id;
        for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
    auto file = inbox / "fresh" / (id + ".json");
    auto bytes = test::readFile(file);
    EXPECT_NE(bytes.find("my%20photo.jpg"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat((inbox / "fresh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(inbox / "fresh"), {}), 1);

    // Taken from the folder the command wrote, the copies count as inside.
    fs::rename(file, record());
    auto taken = ShareRequest::take(std::string("pontil://share/") + kId, inbox);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, request);
}

}  // namespace
}  // namespace pontil

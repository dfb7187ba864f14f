#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/link/DeviceCertificate.h"
#include "PontilKit/messages/Nearby.h"

using namespace pontil;

namespace {

using Bytes = std::vector<uint8_t>;

std::string publicPEM(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(len));
    BIO_free(bio);
    return pem;
}

Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// What each case seals, and what opening it must give.
struct SealCase {
    const char* name;
    const char* plaintext;
    int aes = 32;
    const char* key = "own";
};

const SealCase kCases[] = {
    {"valid", R"({"i":"phone_0123456789abcdef0123456789","a":["192.168.1.5","fe80::1"],"p":1716})"},
    {"aes128", R"({"i":"p","p":1})", 16},
    {"aes192", R"({"i":"p","p":65535})", 24},
    {"aes160", R"({"i":"p","p":1716})", 20},
    {"noAddresses", R"({"i":"x","p":1764})"},
    {"mixedAddresses", R"({"i":"x","a":["10.0.0.2",5,null,"10.0.0.3"],"p":1716})"},
    {"addressesNotList", R"({"i":"x","a":"10.0.0.2","p":1716})"},
    {"zeroFraction", R"({"i":"","p":1716.0})"},
    {"port0", R"({"i":"x","p":0})"},
    {"port65536", R"({"i":"x","p":65536})"},
    {"portNegative", R"({"i":"x","p":-1})"},
    {"portFraction", R"({"i":"x","p":1716.5})"},
    {"portString", R"({"i":"x","p":"1716"})"},
    {"noPort", R"({"i":"x"})"},
    {"noId", R"({"p":1716})"},
    {"idNumber", R"({"i":7,"p":1716})"},
    {"array", R"([1,2])"},
    {"notJSON", "hello"},
    {"empty", ""},
    {"given", R"({"i":"given","a":["::1"],"p":2000})", 32, "given"},
};

class NearbySealed : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The "given" answers are sealed for this device's own key, as a phone
        // seals them for the certificate it paired with.
        device_ = std::make_unique<DeviceCertificate>(DeviceCertificate::generate(
            "0123456789abcdef0123456789abcdef",
            std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000))));
        given_ = device_->tlsPrivateKey();

        JSONObject cases;
        for (const auto& c : kCases)
            cases.emplace(c.name,
                          JSONObject{{"plaintext", c.plaintext}, {"aes", c.aes}, {"key", c.key}});
        JSONObject order{{"publicKeyPEM", publicPEM(given_)}, {"cases", std::move(cases)}};

        std::string orderPath = ::testing::TempDir() + "nearby-order-XXXXXX";
        int fd = mkstemp(orderPath.data());
        ASSERT_GE(fd, 0);
        std::string text = *JSONValue(std::move(order)).encoded();
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);

        std::string command = std::string("/usr/bin/python3 ") + PONTIL_TEST_SCRIPTS +
                              "/nearby_seal.py '" + orderPath + "'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string out;
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
        int status = pclose(pipe);
        unlink(orderPath.c_str());
        ASSERT_EQ(status, 0) << "the sealing script failed";

        auto result = JSONValue::decode(out);
        ASSERT_TRUE(result && result->asObject());
        const JSONObject& r = *result->asObject();
        pkcs8_ = *r.at("pkcs8").asString();
        traditional_ = *r.at("traditional").asString();
        encrypted_ = *r.at("encrypted").asString();
        for (const auto& [name, hex] : *r.at("sealed").asObject())
            sealed_[name] = fromHex(*hex.asString());
    }
    static void TearDownTestSuite() { device_.reset(); }

    static const Bytes& sealed(const std::string& name) { return sealed_.at(name); }

    static std::string protocolError(const Bytes& bytes, const std::string& pem) {
        try {
            Nearby::open(bytes, pem);
        } catch (const ProtocolError& e) {
            return e.description();
        } catch (const Nearby::OpenError& e) {
            return std::string("open error: ") + e.what();
        }
        return "opened";
    }
    static std::optional<Nearby::OpenError::Step> openStep(const Bytes& bytes,
                                                           const std::string& pem) {
        try {
            Nearby::open(bytes, pem);
        } catch (const Nearby::OpenError& e) {
            return e.step;
        } catch (const ProtocolError&) {
        }
        return std::nullopt;
    }

    static inline std::unique_ptr<DeviceCertificate> device_;
    static inline EVP_PKEY* given_ = nullptr;
    static inline std::string pkcs8_, traditional_, encrypted_;
    static inline std::map<std::string, Bytes> sealed_;
};

}  // namespace

TEST_F(NearbySealed, OpensAnswersSealedByAnIndependentTool) {
    Nearby::Answer expected{"phone_0123456789abcdef0123456789", {"192.168.1.5", "fe80::1"}, 1716};
    EXPECT_EQ(Nearby::open(sealed("valid"), pkcs8_), expected);
    EXPECT_EQ(Nearby::open(sealed("valid"), traditional_), expected);
    EXPECT_EQ(Nearby::open(sealed("aes128"), pkcs8_), (Nearby::Answer{"p", {}, 1}));
    EXPECT_EQ(Nearby::open(sealed("aes192"), pkcs8_), (Nearby::Answer{"p", {}, 65535}));
    EXPECT_EQ(Nearby::open(sealed("given"), given_), (Nearby::Answer{"given", {"::1"}, 2000}));
}

TEST_F(NearbySealed, ReadsThePlaintextTable) {
    using A = Nearby::Answer;
    const std::pair<const char*, A> opened[] = {
        {"noAddresses", A{"x", {}, 1764}},
        {"mixedAddresses", A{"x", {"10.0.0.2", "10.0.0.3"}, 1716}},
        {"addressesNotList", A{"x", {}, 1716}},
        {"zeroFraction", A{"", {}, 1716}},
    };
    for (const auto& [name, expected] : opened)
        EXPECT_EQ(Nearby::open(sealed(name), pkcs8_), expected) << name;

    for (const char* name : {"port0", "port65536", "portNegative", "portFraction", "portString",
                             "noPort", "noId", "idNumber"})
        EXPECT_EQ(protocolError(sealed(name), pkcs8_), "answer is not valid") << name;
}

TEST_F(NearbySealed, CryptographicFailuresAreNotProtocolErrors) {
    using Step = Nearby::OpenError::Step;
    Bytes tag = sealed("valid");
    tag.back() ^= 0x01;
    EXPECT_EQ(openStep(tag, pkcs8_), Step::decrypt);

    Bytes body = sealed("valid");
    body[2 + 256 + 12] ^= 0x80;
    EXPECT_EQ(openStep(body, pkcs8_), Step::decrypt);

    Bytes nonce = sealed("valid");
    nonce[2 + 256] ^= 0x01;
    EXPECT_EQ(openStep(nonce, pkcs8_), Step::decrypt);

    Bytes wrapped = sealed("valid");
    wrapped[10] ^= 0x01;
    EXPECT_EQ(openStep(wrapped, pkcs8_), Step::unwrap);

    EXPECT_EQ(openStep(sealed("aes160"), pkcs8_), Step::decrypt);
    // Sealed for another key.
    EXPECT_EQ(openStep(sealed("given"), pkcs8_), Step::unwrap);

    for (const char* name : {"array", "notJSON", "empty"})
        EXPECT_EQ(openStep(sealed(name), pkcs8_), Step::decode) << name;
}

TEST_F(NearbySealed, UnreadableKeysFailWithoutAskingForAPassphrase) {
    using Step = Nearby::OpenError::Step;
    EXPECT_EQ(openStep(sealed("valid"), encrypted_), Step::key);
    EXPECT_EQ(openStep(sealed("valid"), "not a key"), Step::key);
    EXPECT_EQ(openStep(sealed("valid"), ""), Step::key);
    EXPECT_EQ(openStep(sealed("valid"), publicPEM(given_)), Step::key);
    EXPECT_THROW(Nearby::open(sealed("valid"), static_cast<EVP_PKEY*>(nullptr)), Nearby::OpenError);
}

TEST_F(NearbySealed, ShortAnswersFailBeforeTheKeyIsRead) {
    Bytes n256(285, 0);
    n256[0] = 0x01;  // n = 256
    for (const Bytes& b : {Bytes{}, Bytes{0}, Bytes{0, 0}, n256})
        EXPECT_EQ(protocolError(b, "not a key"), "answer too short") << b.size();

    // 286 bytes are enough: the failure comes from the key, then the unwrapping.
    n256.push_back(0);
    EXPECT_EQ(openStep(n256, "not a key"), Nearby::OpenError::Step::key);
    EXPECT_EQ(openStep(n256, pkcs8_), Nearby::OpenError::Step::unwrap);
    Bytes n0(30, 0);
    EXPECT_EQ(openStep(n0, pkcs8_), Nearby::OpenError::Step::unwrap);
}

TEST(NearbyRequest, BytesRoundTripAndDeviceIdRule) {
    const std::string id32(32, 'a');
    const std::string id38 = "ABCdef_0123456789" + std::string(21, 'z');
    for (auto want : Nearby::Want::allCases) {
        Nearby::Request r{id38, want};
        EXPECT_EQ(Nearby::Request::fromBytes(r.bytes()), r);
    }
    Nearby::Request hotspot{id32, Nearby::Want::hotspot};
    auto bytes = hotspot.bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              R"({"id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","want":"hotspot"})");

    auto read = [](const std::string& text) {
        return Nearby::Request::fromBytes(
            std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    };
    auto json = [](const std::string& id, const std::string& want = "connect") {
        return R"({"id":")" + id + R"(","want":")" + want + R"("})";
    };
    EXPECT_TRUE(read(json(id32)));
    EXPECT_TRUE(read(json(id38)));
    EXPECT_FALSE(read(json(std::string(31, 'a'))));
    EXPECT_FALSE(read(json(std::string(39, 'a'))));
    EXPECT_FALSE(read(json(std::string(31, 'a') + "-")));
    EXPECT_FALSE(read(json(std::string(31, 'a') + "é")));  // 32 characters, one not ASCII
    EXPECT_FALSE(read(json(std::string(31, 'a') + " ")));
    EXPECT_FALSE(read(json(id32, "Connect")));
    EXPECT_FALSE(read(json(id32, "")));
    EXPECT_FALSE(read(R"({"id":")" + id32 + R"("})"));
    EXPECT_FALSE(read(R"({"id":7,"want":"connect"})"));
    EXPECT_FALSE(read(R"(["id"])"));
    EXPECT_FALSE(read("not json"));
    EXPECT_FALSE(read(""));
}

TEST(NearbyIdentifiers, AreTheServiceAndItsCharacteristics) {
    EXPECT_EQ(Nearby::service, "a9d2e4b0-6f1c-4e8a-b7d3-5c0f2a1e9b40");
    EXPECT_EQ(Nearby::request, "a9d2e4b0-6f1c-4e8a-b7d3-5c0f2a1e9b41");
    EXPECT_EQ(Nearby::answer, "a9d2e4b0-6f1c-4e8a-b7d3-5c0f2a1e9b42");
}

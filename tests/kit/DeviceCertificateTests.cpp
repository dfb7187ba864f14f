#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "PontilKit/link/DeviceCertificate.h"
#include "PontilKit/link/VerificationKey.h"
#include "tests/kit/IdentityTestSupport.h"

namespace pontil {
namespace device_certificate_tests {
namespace {

using Bytes = std::vector<uint8_t>;
const std::string kId = "0123456789abcdef0123456789abcdef";
const std::string kOtherId = "fedcba9876543210fedcba9876543210";
// 2024-03-01 12:00:00.6 UTC.
// 2024-03-01 12:00:00.6 UTC.
constexpr std::chrono::system_clock::time_point kNow{std::chrono::seconds(1709294400) +
                                                     std::chrono::milliseconds(600)};

// Key generation is slow, so each test program makes its two pairs once.
const DeviceCertificate& mine() {
    static const DeviceCertificate c = DeviceCertificate::generate(kId, kNow);
    return c;
}
const DeviceCertificate& theirs() {
    static const DeviceCertificate c = DeviceCertificate::generate(kOtherId, kNow);
    return c;
}

struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

X509Ptr parse(const Bytes& der) {
    const unsigned char* p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, long(der.size())));
}

Bytes toDER(X509* x) {
    unsigned char* der = nullptr;
    int n = i2d_X509(x, &der);
    Bytes out(der, der + n);
    OPENSSL_free(der);
    return out;
}

// A certificate with a free-form subject, signed with a quick EC key.
Bytes certificateWithSubject(const std::vector<std::pair<int, std::string>>& entries) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509Ptr x(X509_new());
    X509_NAME* name = X509_NAME_new();
    for (const auto& [nid, value] : entries)
        X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.data()),
                                   int(value.size()), -1, 0);
    X509_set_version(x.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 1);
    X509_set_subject_name(x.get(), name);
    X509_set_issuer_name(x.get(), name);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
    X509_set_pubkey(x.get(), key);
    X509_sign(x.get(), key, EVP_sha256());
    X509_NAME_free(name);
    EVP_PKEY_free(key);
    return toDER(x.get());
}

std::map<std::string, std::string> keyValues(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
}

TEST(DeviceCertificate, CommonNameOfGeneratedCertificate) {
    EXPECT_EQ(DeviceCertificate::commonName(mine().certificateDER()), kId);
    EXPECT_EQ(mine().deviceId(), kId);
}

TEST(DeviceCertificate, CommonNameOfOtherInput) {
    EXPECT_FALSE(DeviceCertificate::commonName(Bytes{}));
    EXPECT_FALSE(DeviceCertificate::commonName(test::randomBytes(600, 7)));
    Bytes truncated = mine().certificateDER();
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(DeviceCertificate::commonName(truncated));
    EXPECT_FALSE(DeviceCertificate::commonName(
        certificateWithSubject({{NID_organizationName, "Only an organization"}})));
    // The first common name wins, wherever it stands.
    EXPECT_EQ(
        DeviceCertificate::commonName(certificateWithSubject(
            {{NID_organizationName, "O"}, {NID_commonName, "first"}, {NID_commonName, "second"}})),
        "first");
}

TEST(DeviceCertificate, ValidityIsRoundedAndSpansTenYears) {
    auto x = parse(mine().certificateDER());
    ASSERT_TRUE(x);
    // 12:00:00.6 rounds to 12:00:01; not before is one day earlier.
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notBefore(x.get()), 1709208001), 0);
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notAfter(x.get()), 1709294401 + 315360000), 0);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(x.get())), V_ASN1_UTCTIME);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(x.get())), V_ASN1_UTCTIME);
    EXPECT_EQ(X509_get_version(x.get()), X509_VERSION_3);
    EXPECT_EQ(X509_get_ext_count(x.get()), 0);
    EXPECT_EQ(X509_get_signature_nid(x.get()), NID_sha256WithRSAEncryption);
}

TEST(DeviceCertificate, ValidityAfter2049IsGeneralizedTime) {
    // 2045-01-01: the end of validity falls in 2054.
    auto made = DeviceCertificate::generate(
        kId, std::chrono::sys_seconds(std::chrono::seconds(2366841600)));
    auto x = parse(made.certificateDER());
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(x.get())), V_ASN1_UTCTIME);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(x.get())), V_ASN1_GENERALIZEDTIME);
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notAfter(x.get()), 2366841600 + 315360000), 0);
}

TEST(DeviceCertificate, SerialIsPositiveShortAndFresh) {
    auto a = parse(mine().certificateDER());
    auto b = parse(theirs().certificateDER());
    for (X509* x : {a.get(), b.get()}) {
        const ASN1_INTEGER* serial = X509_get0_serialNumber(x);
        EXPECT_EQ(ASN1_STRING_type(serial), V_ASN1_INTEGER);  // not V_ASN1_NEG_INTEGER
        unsigned char* der = nullptr;
        int n = i2d_ASN1_INTEGER(serial, &der);
        ASSERT_GT(n, 2);
        EXPECT_LE(der[1], 21);    // content length
        EXPECT_LT(der[2], 0x80);  // sign bit clear
        if (der[1] > 1 && der[2] == 0) {
            EXPECT_GE(der[3], 0x80);  // minimal form
        }
        OPENSSL_free(der);
    }
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(a.get()), X509_get0_serialNumber(b.get())),
              0);
}

TEST(DeviceCertificate, LoadsItsOwnStoredForms) {
    const auto& made = mine();
    EXPECT_NE(made.privateKeyPEM().find("-----BEGIN RSA PRIVATE KEY-----"), std::string::npos);
    DeviceCertificate loaded(made.certificateDER(), made.privateKeyPEM());
    EXPECT_EQ(loaded.certificateDER(), made.certificateDER());
    EXPECT_EQ(loaded.privateKeyPEM(), made.privateKeyPEM());
    EXPECT_EQ(loaded.publicKeyDER(), made.publicKeyDER());
    EXPECT_NE(loaded.tlsCertificate(), nullptr);
    EXPECT_NE(loaded.tlsPrivateKey(), nullptr);
    EXPECT_NE(made.publicKeyDER(), theirs().publicKeyDER());
}

TEST(DeviceCertificate, RefusesUnreadableOrMismatchedForms) {
    Bytes truncated = mine().certificateDER();
    truncated.resize(truncated.size() - 10);
    struct Case {
        const char* what;
        Bytes der;
        std::string pem;
    } cases[] = {
        {"truncated certificate", truncated, mine().privateKeyPEM()},
        {"empty certificate", Bytes{}, mine().privateKeyPEM()},
        {"PEM without a key", mine().certificateDER(),
         "-----BEGIN NOTHING-----\n-----END NOTHING-----\n"},
        {"empty PEM", mine().certificateDER(), ""},
        // The key of another certificate could never complete a handshake.
        {"another device's key", mine().certificateDER(), theirs().privateKeyPEM()},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(DeviceCertificate(c.der, c.pem), ProtocolError) << c.what;
    }
    try {
        DeviceCertificate(mine().certificateDER(), theirs().privateKeyPEM());
    } catch (const ProtocolError& e) {
        EXPECT_EQ(e.description(), "private key does not match certificate");
    }
}

TEST(DeviceCertificate, GenerateInBackgroundCompletesOnAnotherThread) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::shared_ptr<const DeviceCertificate> result;
    std::thread::id completedOn;
    DeviceCertificate::generateInBackground(
        kId, kNow, [&](Result<std::shared_ptr<const DeviceCertificate>> made) {
            std::lock_guard g(m);
            EXPECT_TRUE(made.has_value());
            if (made) result = std::move(*made);
            completedOn = std::this_thread::get_id();
            done = true;
            cv.notify_all();
        });
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(2), [&] { return done; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->deviceId(), kId);
    EXPECT_NE(completedOn, std::this_thread::get_id());
}

// A process may end while a key is still being made: the pool finishes the
// job and joins its thread before OpenSSL frees its state, so the exit is
// clean (and, in the sanitizer build, reports no leak).
TEST(DeviceCertificate, AProcessThatExitsDuringGenerationExitsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DeviceCertificate::generateInBackground(kId, kNow, [](auto) {});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

class IndependentTools : public ::testing::Test {
  protected:
    void SetUp() override {
        test::writeFile(tmp / "device.crt", mine().certificateDER());
        test::writeFile(tmp / "device.key", mine().privateKeyPEM());
    }
    std::string crt() const { return (tmp / "device.crt").string(); }
    std::string key() const { return (tmp / "device.key").string(); }
    test::TempFolder tmp;
};

TEST_F(IndependentTools, OpensslX509ShowsSubjectValidityAndNoExtensions) {
    auto r =
        test::runCommand("openssl x509 -inform DER -noout -text -nameopt oneline -in " + crt());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string expected[] = {
        "Version: 3 (0x2)",
        "Signature Algorithm: sha256WithRSAEncryption",
        "Issuer: CN = " + kId + ", O = KDE, OU = KDE Connect",
        "Subject: CN = " + kId + ", O = KDE, OU = KDE Connect",
        "Not Before: Feb 29 12:00:01 2024 GMT",
        "Not After : Feb 27 12:00:01 2034 GMT",
        "Public-Key: (2048 bit)",
        "Exponent: 65537 (0x10001)",
    };
    for (const auto& e : expected)
        EXPECT_NE(r.output.find(e), std::string::npos) << e << "\n" << r.output;
    EXPECT_EQ(r.output.find("X509v3"), std::string::npos) << r.output;
}

TEST_F(IndependentTools, Asn1ParseShowsUtf8AttributesAndPositiveSerial) {
    auto r = test::runCommand("openssl asn1parse -inform DER -in " + crt());
    ASSERT_EQ(r.status, 0) << r.output;
    size_t utf8 = 0;
    for (size_t at = r.output.find("UTF8STRING"); at != std::string::npos;
         at = r.output.find("UTF8STRING", at + 1))
        ++utf8;
    EXPECT_EQ(utf8, 6u) << r.output;  // three attributes, in issuer and subject
    EXPECT_EQ(r.output.find("PRINTABLESTRING"), std::string::npos);
    EXPECT_NE(r.output.find(":" + kId), std::string::npos);
    EXPECT_NE(r.output.find(":KDE Connect"), std::string::npos);
    // The serial is the first INTEGER after the version's; asn1parse marks a
    // negative one with a minus sign.
    auto first = r.output.find("INTEGER");
    auto serial = r.output.find("INTEGER", first + 1);
    ASSERT_NE(serial, std::string::npos);
    auto line = r.output.substr(serial, r.output.find('\n', serial) - serial);
    EXPECT_EQ(line.find('-'), std::string::npos) << line;
}

TEST_F(IndependentTools, OpensslRsaCheckAcceptsTheKey) {
    auto r = test::runCommand("openssl rsa -check -noout -in " + key());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("RSA key ok"), std::string::npos) << r.output;
}

TEST_F(IndependentTools, PythonCryptographyLoadsBoth) {
    auto r = test::runCommand("/usr/bin/python3 " + test::scriptPath("inspect_certificate.py") +
                              " " + crt() + " " + key());
    ASSERT_EQ(r.status, 0) << r.output;
    auto v = keyValues(r.output);
    EXPECT_EQ(v["version"], "v3");
    EXPECT_EQ(v["subject"], "OU=KDE Connect,O=KDE,CN=" + kId);
    EXPECT_EQ(v["issuer"], v["subject"]);
    EXPECT_EQ(v["rdns"], "3");
    EXPECT_EQ(v["serial_positive"], "True");
    EXPECT_EQ(v["not_before"], "2024-02-29T12:00:01");
    EXPECT_EQ(v["not_after"], "2034-02-27T12:00:01");
    EXPECT_EQ(v["extensions"], "0");
    EXPECT_EQ(v["signature_oid"], "1.2.840.113549.1.1.11");
    EXPECT_EQ(v["key_size"], "2048");
    EXPECT_EQ(v["exponent"], "65537");
    EXPECT_EQ(v["key_matches"], "True");
    EXPECT_EQ(v["signature"], "ok");
}

std::string hex(const Bytes& b) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

std::string pythonCode(const std::string& mode, const std::string& a, const std::string& b,
                       int64_t timestamp) {
    auto r = test::runCommand("/usr/bin/python3 " + test::scriptPath("verification_code.py") + " " +
                              mode + " " + a + " " + b + " " + std::to_string(timestamp));
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output.substr(0, r.output.find('\n'));
}

TEST(VerificationKey, MatchesAnIndependentScriptOnTwoCertificates) {
    test::TempFolder tmp;
    test::writeFile(tmp / "a.der", mine().certificateDER());
    test::writeFile(tmp / "b.der", theirs().certificateDER());
    const int64_t ts = 1709294400;
    std::string code = VerificationKey::compute(mine().publicKeyDER(), theirs().publicKeyDER(), ts);
    EXPECT_EQ(code, pythonCode("certs", (tmp / "a.der").string(), (tmp / "b.der").string(), ts));
    EXPECT_EQ(code, VerificationKey::compute(theirs().publicKeyDER(), mine().publicKeyDER(), ts));
    EXPECT_EQ(code.size(), 8u);
    EXPECT_EQ(code.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(VerificationKey, OrderPrefixesAndTimestampsMatchTheScript) {
    struct Case {
        Bytes a, b;
        int64_t timestamp;
    } cases[] = {
        {{1, 2, 3}, {1, 2}, 0},  // a proper prefix is smaller: the longer key first
        {{1, 2}, {1, 2, 3}, 0},     {{7, 7}, {7, 7}, 42},  // equal keys
        {{0x80}, {0x7f, 0xff}, -5},  // bytes compare unsigned; a minus sign is fed
        {{}, {1}, 1709294400},      {{9}, {}, INT64_MIN}, {{9}, {8}, INT64_MAX},
    };
    for (const auto& c : cases) {
        std::string code = VerificationKey::compute(c.a, c.b, c.timestamp);
        EXPECT_EQ(code, VerificationKey::compute(c.b, c.a, c.timestamp));
        std::string ha = c.a.empty() ? "''" : hex(c.a), hb = c.b.empty() ? "''" : hex(c.b);
        EXPECT_EQ(code, pythonCode("keys", ha, hb, c.timestamp)) << ha << " " << hb;
    }
}

TEST(VerificationKey, EveryInputChangesTheCode) {
    Bytes a = mine().publicKeyDER(), b = theirs().publicKeyDER();
    std::string base = VerificationKey::compute(a, b, 1000);
    EXPECT_NE(VerificationKey::compute(a, b, 1001), base);
    Bytes a2 = a;
    a2[a2.size() / 2] ^= 1;
    EXPECT_NE(VerificationKey::compute(a2, b, 1000), base);
    Bytes b2 = b;
    b2.back() ^= 0x80;
    EXPECT_NE(VerificationKey::compute(a, b2, 1000), base);
}

}  // namespace
}  // namespace device_certificate_tests
}  // namespace pontil

// A phone's sealed nearby answer through the model: it only says where to
// try. The link's certificate check still decides who is the paired phone.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "Pontil/platform/fake/FakeBleCentral.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/PeerTestSupport.h"
#include "tests/support/NearbySeal.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

const std::string kAppId = "fffffffffffffffffffffffffffffff2";
const std::string kPhoneId = "00000000000000000000000000000002";

// The public key of a certificate, in PEM, as a phone keeps it from pairing.
std::string publicKeyOf(const std::string& der) {
    auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
    if (!certificate) return {};
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    X509_free(certificate);
    return pem;
}

TEST(NearbyFinderThroughModel, AnAnswerLeadsToThePairedPhoneAndNeverToAnImpostor) {
    for (bool impostor : {false, true}) {
        SCOPED_TRACE(impostor ? "an impostor at the address" : "the trusted phone");
        test::AppHarness app;
        auto central = std::make_shared<FakeBleCentral>();
        app.env.bleCentral = central;
        app.env.nearbyQueue = app.queue;
        app.defaults->set("deviceId", JSONValue(kAppId));
        auto phoneCertificate = test::Peer::certificateFor(kPhoneId);
        DefaultsTrustStore(app.defaults).trust(kPhoneId, phoneCertificate->certificateDER());
        auto trustedBefore = app.defaults->value(DefaultsTrustStore::key);
        // The impostor claims the phone's id with a certificate of its own.
        auto own = impostor ? std::make_shared<const DeviceCertificate>(DeviceCertificate::generate(
                                  kPhoneId, std::chrono::sys_seconds(1'700'000'000s)))
                            : phoneCertificate;
        test::Peer phone(kPhoneId, DeviceType::phone, own);
        auto& model = app.makeStarted();
        auto der = test::readFile(app.env.paths->applicationSupport() / "device.crt");
        phone.trust->trust(kAppId, std::vector<uint8_t>(der.begin(), der.end()));
        auto port = phone.lan->ownIdentity().tcpPort;
        ASSERT_TRUE(port && *port);
        auto sealed =
            test::sealAnswers({{"answer", R"({"i":")" + kPhoneId + R"(","a":["127.0.0.1"],"p":)" +
                                              std::to_string(*port) + "}"}},
                              publicKeyOf(der));
        ASSERT_TRUE(sealed) << "the sealing script failed";

        // The trusted phone is out of reach: the next tick searches.
        app.queue->advance(5s);
        auto bluetooth = central->delegate();
        ASSERT_TRUE(bluetooth);
        bluetooth->centralPowered(true);
        bluetooth->discovered("/phone");
        bluetooth->connected("/phone");
        bluetooth->servicesFound("/phone", {{"/phone/s", std::string(Nearby::service)}});
        bluetooth->characteristicsFound("/phone", "/phone/s",
                                        {{"/phone/s/r", std::string(Nearby::request)},
                                         {"/phone/s/a", std::string(Nearby::answer)}});
        bluetooth->valueChanged("/phone", {"/phone/s/a", std::string(Nearby::answer)},
                                sealed->sealed.at("answer"));
        app.queue->runPending();
        EXPECT_TRUE(*model.phoneNearby);

        auto paired = [&] {
            auto device = model.components().connected->device(kPhoneId);
            return device && device->isPaired();
        };
        if (!impostor) {
            ASSERT_TRUE(app.runUntil(paired));
        } else {
            // Its link is refused on the certificate: in the time the
            // trusted phone needs to come up, nothing is paired.
            EXPECT_FALSE(app.runUntil(paired, 5s));
            EXPECT_EQ(app.defaults->value(DefaultsTrustStore::key), trustedBefore);
        }
    }
}

}  // namespace
}  // namespace pontil

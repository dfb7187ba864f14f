// The kit's own receiver in a process of its own that exits as soon as the
// fetch is done, as a program that quits after its last file does: what it
// left of the connection is closed by its exit. Prints "fetched" or
// "failed: WHY", then exits at once.
//
//   payload_fetcher CERT.der KEY.pem PEER.der PORT SIZE

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "PontilKit/link/PayloadTransfer.h"

using namespace pontil;

namespace {

std::string readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: payload_fetcher CERT.der KEY.pem PEER.der PORT SIZE\n");
        return 2;
    }
    DeviceCertificate own(bytesOf(readAll(argv[1])), readAll(argv[2]));
    PayloadTransfer receiver(own, PortRange{1, 1});
    int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::promise<std::string> done;
    receiver.receive(
        "127.0.0.1", static_cast<uint16_t>(std::atoi(argv[4])), std::atoll(argv[5]),
        bytesOf(readAll(argv[3])), out, nullptr, [&](Result<void> outcome) {
            done.set_value(outcome ? "fetched" : "failed: " + outcome.error().description());
        });
    std::printf("%s\n", done.get_future().get().c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

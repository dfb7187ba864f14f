// A share hand-over between two headless pontil programs in network
// namespaces joined by a veth pair, against openssl s_server/s_client with
// the link's TLS 1.3 cipher on the same file between the same namespaces.
// Runs once on the bare veth and once under a Wi-Fi-like netem rate.
// Prints figures only; needs root (namespaces), skips otherwise.
//
//   share_resume_bench [MiB]     (default 1024)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "Pontil/platform/Paths.h"
#include "Pontil/share/ShareRequest.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/SessionBus.h"

using namespace pontil;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::PontilProcess;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// The cipher OpenSSL 3 picks first for TLS 1.3, which the link negotiates.
constexpr const char* kCipher = "TLS_AES_256_GCM_SHA384";

std::pair<int, std::string> run(const std::vector<std::string>& argv) {
    ChildProcess child(argv);
    auto status = child.waitForExit(30min);
    return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, child.transcript()};
}

int64_t sizeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_size : -1;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// User plus system CPU seconds of a process.
double cpuOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(close + 2))
        if (c == ' ')
            fields.push_back(std::move(field)), field.clear();
        else
            field += c;
    // utime and stime are fields 14 and 15; the list starts at field 3.
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / double(::sysconf(_SC_CLK_TCK));
}

// Peak resident set in KiB.
long peakOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

struct Paths : pontil::Paths {
    fs::path data;
    fs::path applicationSupport() const override { return data / "Pontil"; }
    fs::path caches() const override { return {}; }
    fs::path downloads() const override { return {}; }
    fs::path phoneFiles() const override { return {}; }
};

class Bench {
  public:
    Bench(int64_t size, bool wifi) : size_(size), wifi_(wifi) {}

    bool setUp() {
        if (!namespaces_.error().empty()) return fail(namespaces_.error());
        for (const char* n : {"a", "b"}) fs::create_directories(folder_.path() / "bus" / n);
        busA_ = std::make_unique<test::SessionBus>(folder_.path() / "bus/a");
        busB_ = std::make_unique<test::SessionBus>(folder_.path() / "bus/b");
        alpha_ = std::make_unique<PontilProcess>(options(0, "alpha", *busA_));
        bravo_ = std::make_unique<PontilProcess>(options(1, "bravo", *busB_));
        test::seedTrust(*alpha_, *bravo_);
        fs::create_directories(folder_.path() / "bravo/Downloads");
        if (wifi_) {
            // About 802.11ac on a good day: 300 Mbit/s with a few ms of jitter.
            // A kernel without netem gets the rate alone, from tbf.
            for (size_t side : {0, 1}) {
                auto dev = namespaces_.veth(side);
                if (inside(side, "tc qdisc add dev " + dev +
                                     " root netem rate 300mbit delay 3ms 1ms") == 0)
                    continue;
                if (side == 0)
                    std::printf("  (no netem in this kernel: tbf 300 Mbit/s, no delay)\n");
                if (inside(side, "tc qdisc add dev " + dev +
                                     " root tbf rate 300mbit burst 256kb latency 100ms") != 0)
                    return fail("tc");
            }
        }
        alpha_->start();
        bravo_->start();
        return wait([&] {
            return alpha_->logged("Paired with bravo") && bravo_->logged("Paired with alpha");
        });
    }

    void whole() {
        auto source = attachment("whole.bin");
        auto received = folder_.path() / "bravo/Downloads/whole.bin";
        double cpuA = cpuOf(alpha_->pid()), cpuB = cpuOf(bravo_->pid());
        auto start = Clock::now();
        handOver(source);
        std::vector<long> peaks;
        for (int quarter = 1; quarter <= 4; ++quarter) {
            wait([&] { return sizeOf(received) >= size_ * quarter / 4; }, 30min);
            peaks.push_back(peakOf(bravo_->pid()));
        }
        double took = seconds(Clock::now() - start);
        double gib = double(size_) / double(1 << 30);
        std::printf("  pontil: %.1f MB/s; CPU %.2f s/GiB sender, %.2f s/GiB receiver\n",
                    double(size_) / took / 1e6, (cpuOf(alpha_->pid()) - cpuA) / gib,
                    (cpuOf(bravo_->pid()) - cpuB) / gib);
        std::printf("  receiver VmHWM at 25/50/75/100 %%: %ld %ld %ld %ld KiB; sender %ld KiB\n",
                    peaks[0], peaks[1], peaks[2], peaks[3], peakOf(alpha_->pid()));
        baseline(source, took);
    }

    void resumed() {
        auto source = attachment("cut.bin");
        auto received = folder_.path() / "bravo/Downloads/cut.bin";
        handOver(source);
        wait([&] { return sizeOf(received) >= size_ * 4 / 10; }, 30min);
        ::kill(bravo_->pid(), SIGKILL);
        bravo_->stop();
        int64_t offset = sizeOf(received), sent = sentBytes();
        size_t from = bravo_->lines().size();
        bravo_->start();
        wait([&] {
            const auto& lines = bravo_->lines();
            for (size_t i = from; i < lines.size(); ++i)
                if (lines[i].find("Paired with alpha") != std::string::npos) return true;
            return false;
        });
        auto reconnected = Clock::now();
        wait([&] { return sizeOf(received) > offset; }, 5min);
        auto first = Clock::now();
        wait([&] { return sizeOf(received) == size_; }, 30min);
        int64_t resent = sentBytes() - sent;
        std::printf(
            "  cut at %.0f %%: first resumed byte %.3f s after reconnect; %.1f MiB "
            "re-sent for %.1f MiB left (%.3fx)\n",
            100.0 * double(offset) / double(size_), seconds(first - reconnected),
            double(resent) / (1 << 20), double(size_ - offset) / (1 << 20),
            double(resent) / double(size_ - offset));
    }

  private:
    static bool fail(const std::string& why) {
        std::printf("  not run: %s\n", why.c_str());
        return false;
    }

    PontilProcess::Options options(size_t index, const std::string& host,
                                   const test::SessionBus& bus) {
        PontilProcess::Options o;
        o.environment.push_back(bus.setting());
        o.program = PONTIL_PROGRAM;
        o.netns = namespaces_.name(index);
        o.hostName = host;
        o.home = folder_.path() / host;
        return o;
    }

    int inside(size_t side, const std::string& line) {
        return run({"ip", "netns", "exec", namespaces_.name(side), "sh", "-c", line}).first;
    }

    int64_t sentBytes() {
        auto [code, out] = run({"ip", "netns", "exec", namespaces_.name(0), "cat",
                                "/sys/class/net/" + namespaces_.veth(0) + "/statistics/tx_bytes"});
        return code == 0 ? std::stoll(out) : 0;
    }

    bool wait(const std::function<bool()>& condition, std::chrono::milliseconds limit = 120s) {
        return test::waitUntil({alpha_.get(), bravo_.get()}, condition, limit);
    }

    fs::path shares() const {
        Paths p;
        p.data = alpha_->dataFolder();
        return ShareRequest::inbox(p);
    }

    // A file of the benchmark's size in alpha's Attachments, from the page
    // cache like a fresh copy.
    fs::path attachment(const std::string& name) {
        auto file = ShareRequest::attachments(shares()) / name / name;
        fs::create_directories(file.parent_path());
        run({"sh", "-c", "head -c " + std::to_string(size_) + " /dev/urandom > " + file.string()});
        return file;
    }

    void handOver(const fs::path& file) {
        ShareRequest request;
        request.files = {file};
        auto o = options(0, "alpha", *busA_);
        o.arguments = {request.save(shares())};
        PontilProcess opener(o);
        opener.start();
        opener.waitForExit();
    }

    // The same file from namespace a to b through openssl, same cipher.
    void baseline(const fs::path& file, double pontilSeconds) {
        auto key = folder_.path() / "key.pem", cert = folder_.path() / "cert.pem";
        run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=bench",
             "-days", "1", "-keyout", key.string(), "-out", cert.string()});
        // s_server ends its connection when its own input ends: a FIFO held
        // open here keeps that input going.
        auto input = folder_.path() / "server-input";
        ::mkfifo(input.c_str(), 0600);
        int holder = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
        ChildProcess server({"ip", "netns", "exec", namespaces_.name(1), "sh", "-c",
                             "openssl s_server -quiet -naccept 1 -accept 10.77.0.2:4433 "
                             "-tls1_3 -ciphersuites " +
                                 std::string(kCipher) + " -cert " + cert.string() + " -key " +
                                 key.string() + " < " + input.string() + " 2>/dev/null | wc -c"});
        if (!listening(namespaces_.name(1), "10.77.0.2:4433")) {
            ::close(holder);
            std::printf("  openssl s_client -> s_server: FAILED (s_server never listened)\n");
            return;
        }
        auto start = Clock::now();
        auto [code, out] =
            run({"ip", "netns", "exec", namespaces_.name(0), "sh", "-c",
                 "exec openssl s_client -quiet -no_ign_eof -nocommands -connect 10.77.0.2:4433 "
                 "-tls1_3 -ciphersuites " +
                     std::string(kCipher) + " < " + file.string() + " > /dev/null 2>&1"});
        auto ended = server.waitForExit(5min);
        double took = seconds(Clock::now() - start);
        ::close(holder);
        // The server's output is the count of bytes it received.
        bool whole = code == 0 && ended && std::atoll(server.transcript().c_str()) == size_;
        if (!whole) {
            // No ratio against a round that did not carry the file.
            std::printf("  openssl s_client -> s_server: FAILED (client exit %d, %s)\n", code,
                        ended ? "not all bytes arrived" : "the server did not end");
            return;
        }
        std::printf("  openssl s_client -> s_server (%s): %.1f MB/s; pontil/openssl %.2f\n",
                    kCipher, double(size_) / took / 1e6, took / pontilSeconds);
    }

    // Whether something listens on TCP `address` in namespace `ns`, asked
    // until it does or a generous deadline passes (s_server makes no key, but
    // starts slowly on a loaded machine).
    static bool listening(const std::string& ns, const std::string& address) {
        for (auto until = Clock::now() + 60s; Clock::now() < until;) {
            auto [code, out] = run({"ip", "netns", "exec", ns, "ss", "-Hltn", "src", address});
            if (code == 0 && out.find("LISTEN") != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    int64_t size_;
    bool wifi_;
    test::NetworkNamespaces namespaces_;
    test::TempFolder folder_;
    std::unique_ptr<test::SessionBus> busA_, busB_;
    std::unique_ptr<PontilProcess> alpha_, bravo_;
};

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::printf("share_resume_bench: skipped, network namespaces need root\n");
        return 0;
    }
    int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
    for (bool wifi : {false, true}) {
        std::printf("%s, %lld MiB:\n", wifi ? "netem 300 Mbit/s, 3 ms +- 1 ms" : "bare veth",
                    static_cast<long long>(mib));
        Bench bench(mib << 20, wifi);
        if (!bench.setUp()) continue;
        bench.whole();
        bench.resumed();
    }
    return 0;
}

// The media server against nginx in the same run, both on 127.0.0.1 serving
// the same file from tmpfs with one request per connection: requests/s and
// p99 latency of a 64 KiB range (wrk -t2 -c16), MB/s of one 256 MiB download
// (curl) and of 16 parallel whole-file downloads. nginx runs from its own
// configuration in a private folder and is stopped by its pid.
//
// Usage: media_bench [seconds of wrk per server, default 5]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PontilKit/tv/MediaFile.h"
#include "PontilKit/tv/MediaServer.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int64_t kFileBytes = 256ll << 20;

std::string capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char block[4096];
        size_t n;
        while ((n = fread(block, 1, sizeof block, pipe)) > 0) out.append(block, n);
        pclose(pipe);
    }
    return out;
}

uint16_t freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool listening(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

struct Figures {
    double requestsPerSecond = 0;
    double p99Milliseconds = 0;
    double singleMBps = 0;
    double parallelMBps = 0;
};

double wrkLatencyMs(const std::string& text) {
    // "     99%   12.34ms" (or us / s)
    auto at = text.find(" 99%");
    if (at == std::string::npos) return -1;
    double value = 0;
    char unit[8] = {0};
    if (std::sscanf(text.c_str() + at + 4, "%lf%7s", &value, unit) != 2) return -1;
    std::string u = unit;
    if (u == "us") return value / 1000;
    if (u == "s") return value * 1000;
    if (u == "m") return value * 60000;
    return value;
}

Figures measure(const std::string& url, int seconds) {
    Figures figures;
    auto wrk = capture("wrk -t2 -c16 -d" + std::to_string(seconds) +
                       "s --latency -H 'Range: bytes=1048576-1114111' '" + url + "' 2>&1");
    auto rps = wrk.find("Requests/sec:");
    if (rps != std::string::npos) figures.requestsPerSecond = std::atof(wrk.c_str() + rps + 13);
    figures.p99Milliseconds = wrkLatencyMs(wrk);
    if (wrk.find("Non-2xx") != std::string::npos)
        std::fprintf(stderr, "wrk saw non-2xx answers:\n%s\n", wrk.c_str());

    auto speed = capture("curl -s -o /dev/null -w '%{speed_download}' '" + url + "'");
    figures.singleMBps = std::atof(speed.c_str()) / 1e6;

    std::string parallel = "for i in $(seq 16); do curl -s -o /dev/null '" + url + "' & done; wait";
    auto start = std::chrono::steady_clock::now();
    capture(parallel);
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.parallelMBps = 16.0 * double(kFileBytes) / 1e6 / elapsed;
    return figures;
}

pid_t startNginx(const fs::path& folder, uint16_t port) {
    fs::create_directories(folder / "temp");
    std::ofstream conf(folder / "nginx.conf");
    conf << "daemon off;\nmaster_process on;\nworker_processes 2;\nuser root;\n"
         << "pid " << (folder / "nginx.pid").string() << ";\n"
         << "error_log " << (folder / "error.log").string() << " error;\n"
         << "events { worker_connections 1024; }\n"
         << "http {\n  access_log off;\n  sendfile on;\n  keepalive_timeout 0;\n"
         << "  client_body_temp_path " << (folder / "temp").string() << ";\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n"
         << "    root " << (folder / "www").string() << ";\n"
         << "    default_type audio/wav;\n  }\n}\n";
    conf.close();
    std::vector<std::string> args = {"nginx", "-p", folder.string(), "-c",
                                     (folder / "nginx.conf").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "nginx", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    for (int i = 0; i < 200 && !listening(port); ++i) std::this_thread::sleep_for(10ms);
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGQUIT);  // nginx's graceful stop; the master takes its workers along
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void row(const char* what, double ours, double theirs, const char* unit) {
    std::printf("%-34s %12.1f %12.1f %-5s %6.2fx\n", what, ours, theirs, unit,
                theirs > 0 ? ours / theirs : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::random_device random;
    fs::path folder = fs::path("/dev/shm") / ("pontil-media-bench-" + std::to_string(random()));
    fs::create_directories(folder / "www");
    auto file = folder / "www" / "tone.wav";
    {
        std::ofstream out(file, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 31);
        for (int64_t i = 0; i < kFileBytes / int64_t(block.size()); ++i)
            out.write(block.data(), std::streamsize(block.size()));
    }

    pontil::MediaServer::Options options;
    options.listenAddress = "127.0.0.1";
    pontil::MediaServer server(options);
    auto ourUrl = server.share(std::make_shared<pontil::MediaFile>(file, "audio/wav"), "127.0.0.1");

    uint16_t nginxPort = freePort();
    pid_t nginx = startNginx(folder, nginxPort);
    if (nginx <= 0 || !listening(nginxPort)) {
        std::fprintf(stderr, "nginx did not start; see %s\n",
                     (folder / "error.log").string().c_str());
        stop(nginx);
        return 1;
    }
    auto nginxUrl = "http://127.0.0.1:" + std::to_string(nginxPort) + "/tone.wav";

    auto ours = measure(ourUrl, seconds);
    auto theirs = measure(nginxUrl, seconds);
    stop(nginx);
    server.close();
    fs::remove_all(folder);

    std::printf("%-34s %12s %12s %-5s %7s\n", "", "ours", "nginx", "", "ratio");
    row("64 KiB range, wrk -t2 -c16", ours.requestsPerSecond, theirs.requestsPerSecond, "req/s");
    row("64 KiB range, p99 latency", ours.p99Milliseconds, theirs.p99Milliseconds, "ms");
    row("one 256 MiB download", ours.singleMBps, theirs.singleMBps, "MB/s");
    row("16 parallel 256 MiB downloads", ours.parallelMBps, theirs.parallelMBps, "MB/s");
    return 0;
}

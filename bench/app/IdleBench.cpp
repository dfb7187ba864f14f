// How quiet an idle pontil is: wake-ups per second (context switches of all
// its threads) and resident memory of a headless (offscreen) program with no
// device nearby, in a network namespace of its own and on a private session
// bus: idle before the panel was ever opened, with the panel open on its
// searching card, and idle again after the panel was closed. Prints figures
// only; needs root (the namespace), skips otherwise.
//
//   idle_bench [SECONDS]     (each measurement, default 10)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestFiles.h"

using namespace pontil;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::PontilProcess;
namespace fs = std::filesystem;

namespace {

// Voluntary and involuntary context switches of each thread of `pid`, by
// thread id, with the thread's name.
std::map<std::string, std::pair<std::string, long long>> threadSwitches(pid_t pid) {
    std::map<std::string, std::pair<std::string, long long>> threads;
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "status");
        std::string name;
        long long total = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stoll(line.substr(line.find(':') + 1));
        }
        threads[task.path().filename()] = {name, total};
    }
    return threads;
}

// Resident set in KiB.
long rssOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

struct Figures {
    double wakeups = 0;  // per second
    long rssKiB = 0;
    // The threads that woke most, "name rate" each.
    std::string busiest;
};

Figures measure(PontilProcess& program, std::chrono::seconds span) {
    const auto before = threadSwitches(program.pid());
    const auto start = std::chrono::steady_clock::now();
    program.drain(span);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto after = threadSwitches(program.pid());
    Figures figures;
    std::vector<std::pair<double, std::string>> rates;
    for (const auto& [id, thread] : after) {
        auto was = before.find(id);
        const long long woke = thread.second - (was == before.end() ? 0 : was->second.second);
        figures.wakeups += double(woke) / elapsed;
        if (woke > 0) rates.emplace_back(double(woke) / elapsed, thread.first);
    }
    std::sort(rates.rbegin(), rates.rend());
    char text[64];
    for (size_t i = 0; i < rates.size() && i < 3; ++i) {
        std::snprintf(text, sizeof text, "%s%s %.1f", i ? ", " : "", rates[i].second.c_str(),
                      rates[i].first);
        figures.busiest += text;
    }
    figures.rssKiB = rssOf(program.pid());
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds span(argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
    if (::geteuid() != 0) {
        std::printf("idle_bench: skipped (network namespaces need root)\n");
        return 0;
    }
    test::NetworkNamespaces namespaces(1);
    if (!namespaces.error().empty()) {
        std::printf("idle_bench: skipped (%s)\n", namespaces.error().c_str());
        return 0;
    }
    test::TempFolder folder;
    fs::create_directories(folder.path() / "bus");
    test::SessionBus bus(folder.path() / "bus");
    if (bus.address().empty()) {
        std::printf("idle_bench: no session bus: %s\n", bus.transcript().c_str());
        return 1;
    }
    PontilProcess::Options options;
    options.program = PONTIL_PROGRAM;
    options.netns = namespaces.name(0);
    options.hostName = "idle";
    options.home = folder.path() / "home";
    options.environment = {"QT_QPA_PLATFORM=offscreen", bus.setting()};
    PontilProcess program(options);
    program.start();
    if (!test::waitUntil({&program}, [&] { return program.logged("Link up on TCP port"); })) {
        std::printf("idle_bench: pontil did not start:\n%s", program.transcript().c_str());
        return 1;
    }
    // The panel toggled as the desktop's launcher does it.
    auto toggle = [&] {
        ChildProcess later({"env", bus.setting(), "QT_QPA_PLATFORM=offscreen",
                            "HOME=" + (folder.path() / "later").string(), PONTIL_PROGRAM,
                            "pontil://open"});
        auto status = later.waitForExit();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    };
    auto shownLines = [&] {
        size_t count = 0;
        for (const auto& line : program.lines())
            if (line.find("Panel content") != std::string::npos) ++count;
        return count;
    };

    program.drain(3s);  // start-up settles
    const Figures before = measure(program, span);
    const size_t shows = shownLines();
    if (!toggle() || !test::waitUntil({&program}, [&] { return shownLines() > shows; })) {
        std::printf("idle_bench: the panel did not open:\n%s", program.transcript().c_str());
        return 1;
    }
    program.drain(2s);
    const Figures open = measure(program, span);
    if (!toggle()) {
        std::printf("idle_bench: the panel did not close\n");
        return 1;
    }
    program.drain(3s);
    const Figures after = measure(program, span);

    std::printf("pontil idle, offscreen, no device nearby (%lld s each)\n",
                static_cast<long long>(span.count()));
    std::printf("%-34s %12s %10s   %s\n", "state", "wake-ups/s", "RSS MiB", "busiest threads");
    auto row = [](const char* state, const Figures& f) {
        std::printf("%-34s %12.1f %10.1f   %s\n", state, f.wakeups, double(f.rssKiB) / 1024,
                    f.busiest.c_str());
    };
    row("idle, panel never opened", before);
    row("panel open, searching", open);
    row("idle, after one open and close", after);
    return 0;
}

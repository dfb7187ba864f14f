// How quiet an idle pontil is: wake-ups per second (the voluntary context
// switches of all its threads: each is a thread that slept and was woken;
// the involuntary ones, which a loaded machine adds, are counted beside them
// in the total of all switches), CPU share and resident memory of a program
// with no device nearby, or with the bench phone paired and linked
// (--paired: the phone in a second namespace joined to the program's), in a
// network namespace of its own and on a private session bus:
// idle before the panel was ever opened, with the panel open on its
// searching card, and idle again after the panel was closed. Measured on
// four screens: headless (offscreen), and on an Xvfb of its own, once with
// Qt Quick's software renderer asked for, once with the renderer the program
// picks itself, and once with OpenGL asked for (Mesa's software rasteriser
// there), where every drawn frame goes through the X server (whose CPU
// share is given beside the program's). With a baseline
// program (another build of pontil) the two are measured in alternate
// rounds of the same run and the open panel's figures compared as ratios.
// Every round is printed, and with more than one the medians beside them.
// Prints figures only; needs root (the namespace), skips otherwise.
//
// With --desktop it measures instead what the panel leaves behind on a whole
// Xfce desktop (Xvfb at 1440 x 900, xfwm4, xfce4-panel with its tray): the
// resident memory and thread count before the panel ever opened, after its
// first close and after its last of CYCLES opens and closes, each taken
// once the program has settled.
//
//   idle_bench [SECONDS] [--offscreen | --xvfb] [--paired] [--rounds N]
//              [--baseline PONTIL] [--env NAME=VALUE]...
//   idle_bench --desktop [--cycles CYCLES] [--rounds N] [--baseline PONTIL]
//              [--env NAME=VALUE]...
//
// SECONDS is each measurement (default 10); --offscreen or --xvfb measures
// on that screen (those screens) only; N rounds per program (default 1);
// --env adds a setting to the programs' environment (QT_LOGGING_RULES…);
// CYCLES defaults to 20.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PhoneBench.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestFiles.h"
#include "tests/support/X11Session.h"
#include "tests/support/XfceDesktop.h"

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

// One thread's context switches: the voluntary ones are its own wake-ups
// (it slept and something woke it); the involuntary ones are the scheduler
// taking the core from it, which other work on the machine adds.
struct Switches {
    std::string name;
    long long voluntary = 0, involuntary = 0;
};

// The switches of each thread of `pid`, by thread id.
std::map<std::string, Switches> switchesByThread(pid_t pid) {
    std::map<std::string, Switches> threads;
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "status");
        Switches& thread = threads[task.path().filename()];
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Name:", 0) == 0)
                thread.name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                thread.voluntary = std::stoll(line.substr(line.find(':') + 1));
            if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                thread.involuntary = std::stoll(line.substr(line.find(':') + 1));
        }
    }
    return threads;
}

// A field of /proc/PID/status in KiB ("VmRSS", "RssAnon", "RssFile").
long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return 0;
}

// Resident set in KiB.
long rssOf(pid_t pid) {
    return statusKiB(pid, "VmRSS");
}

// User and system CPU time of the whole process, in seconds; 0 when it is
// gone or there is none (pid -1).
double cpuSecondsOf(pid_t pid) {
    if (pid <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name may hold spaces; the fields after it do not. utime and stime
    // are the 12th and 13th after the closing parenthesis.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12) ticks += std::stoll(field);
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

struct Figures {
    double ownWakeups = 0;  // voluntary switches per second
    double wakeups = 0;     // all switches per second
    double cpu = 0;         // share of one core, in per cent
    double serverCpu = 0;
    long rssKiB = 0;
    // The threads that woke themselves most, "name rate" each.
    std::string busiest;
};

// `idle` lets the program be for the span, reading its output (and the
// phone's) meanwhile.
Figures measure(PontilProcess& program, pid_t server, std::chrono::seconds span,
                const std::function<void(std::chrono::seconds)>& idle) {
    const auto before = switchesByThread(program.pid());
    const double cpuBefore = cpuSecondsOf(program.pid());
    const double serverBefore = cpuSecondsOf(server);
    const auto start = std::chrono::steady_clock::now();
    idle(span);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto after = switchesByThread(program.pid());
    Figures figures;
    figures.cpu = 100 * (cpuSecondsOf(program.pid()) - cpuBefore) / elapsed;
    if (server > 0) figures.serverCpu = 100 * (cpuSecondsOf(server) - serverBefore) / elapsed;
    std::vector<std::pair<double, std::string>> rates;
    for (const auto& [id, thread] : after) {
        auto was = before.find(id);
        const Switches earlier = was == before.end() ? Switches{} : was->second;
        const long long woke = thread.voluntary - earlier.voluntary;
        const long long taken = thread.involuntary - earlier.involuntary;
        figures.ownWakeups += double(woke) / elapsed;
        figures.wakeups += double(woke + taken) / elapsed;
        if (woke > 0) rates.emplace_back(double(woke) / elapsed, thread.name);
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

enum class Screen { offscreen, xvfb, xvfbOwnChoice, xvfbOpenGl };

struct Run {
    Figures before, open, after;
};

// One program's life on `screen`: started (and paired with the bench phone
// in `phoneNetns` unless that is empty), measured idle, with the panel open
// (on its searching card when no phone), and idle after the panel closed.
// Nothing (with the reason printed) when a step failed.
std::optional<Run> runOnce(const std::string& programPath, Screen screen, const std::string& netns,
                           const std::string& phoneNetns, std::chrono::seconds span,
                           const std::vector<std::string>& extra) {
    test::TempFolder folder;
    fs::create_directories(folder.path() / "bus");
    test::SessionBus bus(folder.path() / "bus");
    if (bus.address().empty()) {
        std::printf("idle_bench: no session bus: %s\n", bus.transcript().c_str());
        return std::nullopt;
    }
    std::unique_ptr<test::XvfbDisplay> display;
    PontilProcess::Options options;
    options.program = programPath;
    options.netns = netns;
    options.hostName = "idle";
    options.home = folder.path() / "home";
    if (screen != Screen::offscreen) {
        display = std::make_unique<test::XvfbDisplay>("1280x800x24");
        if (!display->started()) {
            std::printf("idle_bench: Xvfb did not start: %s\n", display->transcript().c_str());
            return std::nullopt;
        }
        options.environment = {"QT_QPA_PLATFORM=xcb", display->setting(), bus.setting()};
        if (screen == Screen::xvfb) options.environment.push_back("QT_QUICK_BACKEND=software");
        if (screen == Screen::xvfbOpenGl) options.environment.push_back("QSG_RHI_BACKEND=opengl");
    } else {
        options.environment = {"QT_QPA_PLATFORM=offscreen", bus.setting()};
    }
    options.environment.insert(options.environment.end(), extra.begin(), extra.end());
    const pid_t server = display ? display->pid() : -1;
    PontilProcess program(options);
    std::unique_ptr<test::PhonePeer> phone;
    if (phoneNetns.empty()) {
        program.start();
        if (!test::waitUntil({&program}, [&] { return program.logged("Link up on TCP port"); })) {
            std::printf("idle_bench: pontil did not start:\n%s", program.transcript().c_str());
            return std::nullopt;
        }
    } else {
        auto phoneOptions =
            test::benchPhone(phoneNetns, folder.path(), "benchphone0000000000000000000067");
        test::seedTrust(program, phoneOptions);
        if (::testing::Test::HasFatalFailure()) return std::nullopt;
        phone = std::make_unique<test::PhonePeer>(phoneOptions, std::vector{&program});
        test::startPaired(program, *phone);
        if (::testing::Test::HasFatalFailure()) {
            std::printf("idle_bench: the phone did not pair\n");
            return std::nullopt;
        }
    }
    auto idle = [&](std::chrono::seconds span) {
        if (phone)
            phone->waitUntil([] { return false; }, span);
        else
            program.drain(span);
    };
    // The panel toggled as the desktop's launcher does it.
    auto toggle = [&] {
        ChildProcess later({"env", bus.setting(), "QT_QPA_PLATFORM=offscreen",
                            "HOME=" + (folder.path() / "later").string(), programPath,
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
    // On the X server the panel must still be on screen when its figures
    // are taken: a panel that closed itself would measure as quiet.
    auto panelOnScreen = [&] {
        if (!display || !test::installed("xdotool")) return true;
        return !test::windowIds(test::output(display->env() +
                                             " xdotool search --onlyvisible --name '^Pontil$'"))
                    .empty();
    };

    Run run;
    idle(3s);  // start-up settles
    run.before = measure(program, server, span, idle);
    const size_t shows = shownLines();
    if (!toggle() || !test::waitUntil({&program}, [&] { return shownLines() > shows; })) {
        std::printf("idle_bench: the panel did not open:\n%s", program.transcript().c_str());
        return std::nullopt;
    }
    idle(2s);
    run.open = measure(program, server, span, idle);
    if (!panelOnScreen()) {
        std::printf("idle_bench: the panel left the screen while measured:\n%s",
                    program.transcript().c_str());
        return std::nullopt;
    }
    if (!toggle()) {
        std::printf("idle_bench: the panel did not close\n");
        return std::nullopt;
    }
    idle(3s);
    run.after = measure(program, server, span, idle);
    return run;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median of each figure of `state` over the rounds.
Figures medianFigures(const std::vector<Run>& runs, Figures Run::*state) {
    auto of = [&](auto Figures::*field) {
        std::vector<double> values;
        for (const auto& run : runs) values.push_back(double(run.*state.*field));
        return median(values);
    };
    Figures figures;
    figures.ownWakeups = of(&Figures::ownWakeups);
    figures.wakeups = of(&Figures::wakeups);
    figures.cpu = of(&Figures::cpu);
    figures.serverCpu = of(&Figures::serverCpu);
    figures.rssKiB = long(of(&Figures::rssKiB));
    return figures;
}

// Every round's figures, state by state, and their medians when there was
// more than one round.
void printRuns(const char* title, const std::vector<Run>& runs, bool server) {
    std::printf("%s\n", title);
    std::printf("  %-32s %6s %14s %14s %7s %s %8s   %s\n", "state", "round", "own wake-ups/s",
                "all switches/s", "CPU %", server ? "X server CPU %" : "", "RSS MiB",
                "threads that woke most (own wake-ups/s)");
    auto row = [&](const char* state, const std::string& round, const Figures& f) {
        char serverText[32] = "";
        if (server) std::snprintf(serverText, sizeof serverText, "%14.1f", f.serverCpu);
        std::printf("  %-32s %6s %14.1f %14.1f %7.1f %s %8.1f   %s\n", state, round.c_str(),
                    f.ownWakeups, f.wakeups, f.cpu, serverText, double(f.rssKiB) / 1024,
                    f.busiest.c_str());
    };
    const std::pair<const char*, Figures Run::*> states[] = {
        {"idle, panel never opened", &Run::before},
        {"panel open", &Run::open},
        {"idle, after one open and close", &Run::after}};
    for (const auto& [state, figures] : states) {
        for (size_t i = 0; i < runs.size(); ++i)
            row(i ? "" : state, std::to_string(i + 1), runs[i].*figures);
        if (runs.size() > 1) row("", "median", medianFigures(runs, figures));
    }
}

// The program's resident memory and threads at one moment.
struct Footprint {
    long rssKiB = 0;
    // Of it: the program's own memory (heap, stacks, what drivers made) and
    // pages of files it mapped (its libraries).
    long anonKiB = 0, fileKiB = 0;
    size_t threads = 0;
    // "name" of each thread, sorted, for what came and went.
    std::vector<std::string> threadNames;
};

Footprint footprintOf(pid_t pid) {
    Footprint footprint;
    footprint.rssKiB = rssOf(pid);
    footprint.anonKiB = statusKiB(pid, "RssAnon");
    footprint.fileKiB = statusKiB(pid, "RssFile");
    for (const auto& [id, thread] : threadSwitches(pid))
        footprint.threadNames.push_back(thread.first);
    std::sort(footprint.threadNames.begin(), footprint.threadNames.end());
    footprint.threads = footprint.threadNames.size();
    return footprint;
}

// The footprint once it holds still: the same threads and the resident
// memory within 1 MiB for two seconds running, or what it is after 30
// seconds (a program that never settles is measured as it is).
Footprint settledFootprint(PontilProcess& program) {
    constexpr auto kStill = 2s;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    Footprint last = footprintOf(program.pid());
    auto stillSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        program.drain(250ms);
        Footprint now = footprintOf(program.pid());
        if (now.threads != last.threads || std::labs(now.rssKiB - last.rssKiB) > 1024) {
            last = now;
            stillSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - stillSince >= kStill) {
            return now;
        }
    }
    return footprintOf(program.pid());
}

struct DesktopRun {
    Footprint before, firstClose, lastClose;
    std::vector<long> rssAfterEachKiB;
};

// One program's life on a desktop of its own: started, settled, then the
// panel opened and closed `cycles` times as the desktop's launcher toggles
// it, each open waited for until the window shows and each close until it
// is gone.
std::optional<DesktopRun> runOnDesktop(const std::string& programPath, const std::string& netns,
                                       int cycles, const std::vector<std::string>& extra) {
    test::TempFolder folder;
    test::XfceDesktop::Options look;
    look.screen = "1440x900x24";
    test::XfceDesktop desktop(folder.path() / "desktop", look);
    if (!desktop.error().empty()) {
        std::printf("idle_bench: the desktop did not come up: %s\n", desktop.error().c_str());
        return std::nullopt;
    }
    PontilProcess::Options options;
    options.program = programPath;
    options.netns = netns;
    options.hostName = "idle";
    options.home = folder.path() / "home";
    options.environment = {"QT_QPA_PLATFORM=xcb"};
    for (const auto& setting : desktop.programSettings()) options.environment.push_back(setting);
    options.environment.insert(options.environment.end(), extra.begin(), extra.end());
    PontilProcess program(options);
    program.start();
    if (!test::waitUntil({&program}, [&] {
            return program.logged("Link up on TCP port") && !desktop.trayItems().empty();
        })) {
        std::printf("idle_bench: pontil did not start with its tray icon:\n%s",
                    program.transcript().c_str());
        return std::nullopt;
    }
    auto toggle = [&] {
        ChildProcess later({"env", desktop.bus().setting(), "QT_QPA_PLATFORM=offscreen",
                            "HOME=" + (folder.path() / "later").string(), programPath,
                            "pontil://open"});
        auto status = later.waitForExit();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    };
    auto panelShows = [&] {
        return !test::windowIds(
                    test::output(desktop.env() + " xdotool search --onlyvisible --name '^Pontil$'"))
                    .empty();
    };

    DesktopRun run;
    run.before = settledFootprint(program);
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (!toggle() || !test::waitUntil({&program}, panelShows)) {
            std::printf("idle_bench: the panel did not open (cycle %d):\n%s", cycle,
                        program.transcript().c_str());
            return std::nullopt;
        }
        // Drawn and idle before it closes, as a glance at it leaves it.
        program.drain(1s);
        if (!toggle() || !test::waitUntil({&program}, [&] { return !panelShows(); })) {
            std::printf("idle_bench: the panel did not close (cycle %d)\n", cycle);
            return std::nullopt;
        }
        const bool measured = cycle == 1 || cycle == cycles;
        Footprint after = measured ? settledFootprint(program) : footprintOf(program.pid());
        run.rssAfterEachKiB.push_back(after.rssKiB);
        if (cycle == 1) run.firstClose = after;
        if (cycle == cycles) run.lastClose = after;
    }
    return run;
}

// Threads in `now` that `then` did not have, by name with their counts.
std::string threadsGained(const Footprint& then, const Footprint& now) {
    std::map<std::string, int> count;
    for (const auto& name : now.threadNames) ++count[name];
    for (const auto& name : then.threadNames) --count[name];
    std::string text;
    for (const auto& [name, n] : count)
        if (n != 0)
            text += (text.empty() ? "" : ", ") + name + (n > 0 ? " +" : " ") + std::to_string(n);
    return text.empty() ? "none" : text;
}

// Qt's QML loader threads: one for each engine, for as long as it lives.
size_t qmlLoaderThreads(const Footprint& footprint) {
    return size_t(std::count(footprint.threadNames.begin(), footprint.threadNames.end(),
                             std::string("QQmlThread")));
}

void printDesktopRun(const std::string& title, const DesktopRun& run, int cycles) {
    auto mib = [](long kib) { return double(kib) / 1024; };
    std::printf("%s\n", title.c_str());
    std::printf("  %-34s %9s %9s %9s %8s\n", "state", "RSS MiB", "anon MiB", "file MiB", "threads");
    auto row = [&](const std::string& state, const Footprint& f) {
        std::printf("  %-34s %9.1f %9.1f %9.1f %8zu\n", state.c_str(), mib(f.rssKiB),
                    mib(f.anonKiB), mib(f.fileKiB), f.threads);
    };
    row("before the panel ever opened", run.before);
    row("after the first close", run.firstClose);
    row("after close " + std::to_string(cycles), run.lastClose);
    std::printf(
        "  last close against first: RSS %+.1f MiB, threads %+d; against before: RSS %+.1f "
        "MiB, threads %+d\n",
        mib(run.lastClose.rssKiB - run.firstClose.rssKiB),
        int(run.lastClose.threads) - int(run.firstClose.threads),
        mib(run.lastClose.rssKiB - run.before.rssKiB),
        int(run.lastClose.threads) - int(run.before.threads));
    std::printf("  QML loader threads before any opening: %zu\n", qmlLoaderThreads(run.before));
    std::printf("  threads gained since before: %s\n",
                threadsGained(run.before, run.lastClose).c_str());
    std::printf("  RSS MiB after each close:");
    for (long kib : run.rssAfterEachKiB) std::printf(" %.0f", mib(kib));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::chrono::seconds span(10);
    bool offscreen = true, xvfb = true, onDesktop = false, paired = false;
    int rounds = 1, cycles = 20;
    std::string baseline;
    std::vector<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--offscreen")) {
            xvfb = false;
        } else if (!std::strcmp(argv[i], "--xvfb")) {
            offscreen = false;
        } else if (!std::strcmp(argv[i], "--desktop")) {
            onDesktop = true;
        } else if (!std::strcmp(argv[i], "--cycles") && i + 1 < argc) {
            cycles = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--paired")) {
            paired = true;
        } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--baseline") && i + 1 < argc) {
            baseline = argv[++i];
        } else if (!std::strcmp(argv[i], "--env") && i + 1 < argc) {
            extra.push_back(argv[++i]);
        } else if (std::atoi(argv[i]) > 0) {
            span = std::chrono::seconds(std::atoi(argv[i]));
        } else {
            std::printf(
                "usage: idle_bench [SECONDS] [--offscreen | --xvfb] [--paired] [--rounds N] "
                "[--baseline PONTIL] [--env NAME=VALUE]...\n"
                "       idle_bench --desktop [--cycles CYCLES] [--rounds N] [--baseline PONTIL] "
                "[--env NAME=VALUE]...\n");
            return 2;
        }
    }
    if (::geteuid() != 0) {
        std::printf("idle_bench: skipped (network namespaces need root)\n");
        return 0;
    }
    if (onDesktop) {
        if (auto missing = test::XfceDesktop::missing(); !missing.empty()) {
            std::printf("idle_bench: skipped (%s is not installed)\n", missing.c_str());
            return 0;
        }
        test::NetworkNamespaces namespaces(1);
        if (!namespaces.error().empty()) {
            std::printf("idle_bench: skipped (%s)\n", namespaces.error().c_str());
            return 0;
        }
        std::printf("pontil on an Xfce desktop, the panel opened and closed %d times\n", cycles);
        // Rounds alternate between the programs, as above.
        for (int round = 1; round <= rounds; ++round) {
            const std::string of = rounds > 1 ? ", round " + std::to_string(round) : "";
            if (!baseline.empty()) {
                auto run = runOnDesktop(baseline, namespaces.name(0), cycles, extra);
                if (!run) return 1;
                printDesktopRun("baseline " + baseline + of, *run, cycles);
            }
            auto run = runOnDesktop(PONTIL_PROGRAM, namespaces.name(0), cycles, extra);
            if (!run) return 1;
            printDesktopRun(std::string("this build") + of, *run, cycles);
        }
        return 0;
    }
    if (xvfb && !test::installed("Xvfb")) {
        std::printf("idle_bench: Xvfb is not installed; measuring offscreen only\n");
        xvfb = false;
        if (!offscreen) return 0;
    }
    test::NetworkNamespaces namespaces(paired ? 2 : 1);
    if (!namespaces.error().empty()) {
        std::printf("idle_bench: skipped (%s)\n", namespaces.error().c_str());
        return 0;
    }

    std::vector<std::pair<Screen, const char*>> screens;
    if (offscreen) screens.push_back({Screen::offscreen, "offscreen"});
    if (xvfb) screens.push_back({Screen::xvfb, "Xvfb, software rendering"});
    if (xvfb) screens.push_back({Screen::xvfbOwnChoice, "Xvfb, the renderer the program picks"});
    if (xvfb) screens.push_back({Screen::xvfbOpenGl, "Xvfb, OpenGL asked for (Mesa llvmpipe)"});
    std::printf("pontil idle, %s (%lld s each, %d round%s)\n",
                paired ? "the bench phone paired and linked" : "no device nearby",
                static_cast<long long>(span.count()), rounds, rounds > 1 ? "s" : "");
    const std::string phoneNetns = paired ? namespaces.name(1) : std::string();
    for (const auto& [screen, name] : screens) {
        std::vector<Run> own, base;
        // Rounds alternate between the programs, so that a change of the
        // machine's load falls on both alike.
        for (int round = 0; round < rounds; ++round) {
            if (!baseline.empty()) {
                auto run = runOnce(baseline, screen, namespaces.name(0), phoneNetns, span, extra);
                if (!run) return 1;
                base.push_back(*run);
            }
            auto run = runOnce(PONTIL_PROGRAM, screen, namespaces.name(0), phoneNetns, span, extra);
            if (!run) return 1;
            own.push_back(*run);
        }
        const bool server = screen != Screen::offscreen;
        if (!base.empty()) {
            printRuns((std::string(name) + ", baseline " + baseline).c_str(), base, server);
        }
        printRuns((std::string(name) + (base.empty() ? "" : ", this build")).c_str(), own, server);
        if (!base.empty()) {
            auto openMedian = [](const std::vector<Run>& runs, double Figures::*field) {
                std::vector<double> values;
                for (const auto& r : runs) values.push_back(r.open.*field);
                return median(values);
            };
            auto ratio = [&](double Figures::*field) {
                const double theirs = openMedian(base, field);
                return theirs > 0 ? openMedian(own, field) / theirs : 0;
            };
            std::printf(
                "  panel open, this build / baseline (medians): own wake-ups %.1f / %.1f = %.3f, "
                "all switches %.1f / %.1f = %.3f, CPU %.1f %% / %.1f %% = %.3f\n",
                openMedian(own, &Figures::ownWakeups), openMedian(base, &Figures::ownWakeups),
                ratio(&Figures::ownWakeups), openMedian(own, &Figures::wakeups),
                openMedian(base, &Figures::wakeups), ratio(&Figures::wakeups),
                openMedian(own, &Figures::cpu), openMedian(base, &Figures::cpu),
                ratio(&Figures::cpu));
        }
    }
    return 0;
}

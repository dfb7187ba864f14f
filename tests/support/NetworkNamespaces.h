#pragma once
// Network namespaces a test makes for itself, named uniquely per run and
// removed afterwards, so broadcasts sent inside never reach a real network.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace pontil::test {

class NetworkNamespaces {
  public:
    // One namespace with loopback only, or two ("a" and "b") joined by a veth
    // pair at 10.77.0.1 and 10.77.0.2, each with a route for the limited
    // broadcast address (which needs one of its own).
    explicit NetworkNamespaces(int count = 2) {
        std::random_device rd;
        char tag[16];
        std::snprintf(tag, sizeof tag, "pl%05d%03x", int(::getpid() % 100000), rd() % 4096);
        prefix_ = tag;  // 10 characters: interface names stay within 15
        names_.push_back(prefix_ + "a");
        if (count > 1) names_.push_back(prefix_ + "b");
        std::vector<std::string> steps;
        for (const auto& name : names_) {
            steps.push_back("ip netns add " + name);
            steps.push_back("ip -n " + name + " link set lo up");
        }
        if (count > 1) {
            const std::string& a = names_[0];
            const std::string& b = names_[1];
            std::string va = prefix_ + "va", vb = prefix_ + "vb";
            steps.insert(steps.end(), {
                                          "ip link add " + va + " type veth peer name " + vb,
                                          "ip link set " + va + " netns " + a,
                                          "ip link set " + vb + " netns " + b,
                                          "ip -n " + a + " addr add 10.77.0.1/24 dev " + va,
                                          "ip -n " + b + " addr add 10.77.0.2/24 dev " + vb,
                                          "ip -n " + a + " link set " + va + " up",
                                          "ip -n " + b + " link set " + vb + " up",
                                          "ip -n " + a + " route add 255.255.255.255 dev " + va,
                                          "ip -n " + b + " route add 255.255.255.255 dev " + vb,
                                      });
        }
        for (const auto& step : steps) {
            std::string output;
            if (run(step, output) != 0) {
                error_ = step + ": " + output;
                return;
            }
        }
    }
    ~NetworkNamespaces() {
        // Deleting a namespace deletes the veth end inside it, and so the pair.
        std::string ignored;
        for (const auto& name : names_) run("ip netns del " + name + " 2>/dev/null", ignored);
    }
    NetworkNamespaces(const NetworkNamespaces&) = delete;
    NetworkNamespaces& operator=(const NetworkNamespaces&) = delete;

    // Empty when every namespace is up; else the step that failed and why.
    const std::string& error() const { return error_; }
    const std::string& name(size_t index) const { return names_.at(index); }
    std::string address(size_t index) const { return "10.77.0." + std::to_string(index + 1); }
    // The veth end inside namespace `index`.
    std::string veth(size_t index) const { return prefix_ + (index == 0 ? "va" : "vb"); }

  private:
    // Runs a command line built by the test itself (no outside input).
    static int run(const std::string& command, std::string& output) {
        FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
        if (!pipe) return -1;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
        int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string prefix_;
    std::vector<std::string> names_;
    std::string error_;
};

}  // namespace pontil::test

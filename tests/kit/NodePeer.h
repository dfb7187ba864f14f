#pragma once

// Runs one of the Node.js scripts in tests/node over lines of input, with the
// pinned protocol libraries the test command installs into the build tree.
// A test whose peer is missing skips and says why; under PONTIL_STRICT=1 (the
// test command sets it) it fails instead (tests/support/Needs.h).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Needs.h"

namespace pontil::test {

inline std::optional<std::string> nodePeersMissing() {
    if (std::system("command -v node >/dev/null 2>&1") != 0) return "node is not installed";
    std::filesystem::path modules(PONTIL_NODE_PEERS);
    for (const char* package : {"castv2", "multicast-dns", "dns-packet"}) {
        if (!std::filesystem::exists(modules / package / "package.json")) {
            return std::string("the Node peers are not installed in ") + modules.string() +
                   " (run `npm ci --ignore-scripts` in its parent, as scripts/test.sh does)";
        }
    }
    return std::nullopt;
}

// The script's answer lines, one per input line; empty when it failed.
inline std::vector<std::string> runNodePeer(const std::string& script,
                                            const std::vector<std::string>& lines) {
    char inputPath[] = "/tmp/pontil-node-peer-XXXXXX";
    int fd = ::mkstemp(inputPath);
    if (fd < 0) return {};
    FILE* input = ::fdopen(fd, "w");
    for (const auto& line : lines) std::fprintf(input, "%s\n", line.c_str());
    std::fclose(input);
    std::string command = std::string("NODE_PATH='") + PONTIL_NODE_PEERS + "' node '" +
                          PONTIL_NODE_SCRIPTS + "/" + script + "' < '" + inputPath + "'";
    std::vector<std::string> answers;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe) {
        std::string output;
        char buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        int status = ::pclose(pipe);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            size_t start = 0;
            for (size_t end; (end = output.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                answers.push_back(output.substr(start, end - start));
            }
        }
    }
    ::unlink(inputPath);
    return answers;
}

inline std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline std::vector<uint8_t> unhex(std::string_view text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

}  // namespace pontil::test

#define PONTIL_NEED_NODE_PEERS()                                                  \
    do {                                                                          \
        if (auto why = ::pontil::test::nodePeersMissing()) PONTIL_SKIP() << *why; \
    } while (0)

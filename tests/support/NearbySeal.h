#pragma once
// Phones' sealed nearby answers, made by tests/scripts/nearby_seal.py with
// Python's `cryptography`, so the sealing is not the kit's own.

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PontilKit/base/JSONValue.h"
#include "tests/support/TestFiles.h"

namespace pontil::test {

struct SealedAnswers {
    // The private key of the fresh key pair the answers were sealed for
    // (when no public key was given).
    std::string privateKeyPEM;
    std::map<std::string, std::vector<uint8_t>> sealed;
};

// Seals each plaintext (name to JSON text) for `publicKeyPEM`, or for a
// fresh key when it is empty. Nothing when the script failed.
inline std::optional<SealedAnswers> sealAnswers(
    const std::map<std::string, std::string>& plaintexts, const std::string& publicKeyPEM = "") {
    JSONObject cases;
    for (const auto& [name, text] : plaintexts)
        cases.emplace(name, JSONObject{{"plaintext", JSONValue(text)},
                                       {"key", JSONValue(publicKeyPEM.empty() ? "own" : "given")}});
    JSONObject order{{"cases", std::move(cases)}};
    if (!publicKeyPEM.empty()) order.emplace("publicKeyPEM", JSONValue(publicKeyPEM));
    TempFolder folder;
    auto orderFile = folder / "order.json";
    {
        std::ofstream out(orderFile);
        out << *JSONValue(std::move(order)).encoded();
    }
    std::string command = std::string("/usr/bin/python3 ") + PONTIL_TEST_SCRIPTS +
                          "/nearby_seal.py '" + orderFile.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    auto result = JSONValue::decode(out);
    const auto* members = result ? result->asObject() : nullptr;
    if (!members) return std::nullopt;
    SealedAnswers answers;
    answers.privateKeyPEM = *members->at("pkcs8").asString();
    for (const auto& [name, hex] : *members->at("sealed").asObject()) {
        std::vector<uint8_t> bytes;
        const auto& text = *hex.asString();
        for (size_t i = 0; i + 1 < text.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        answers.sealed[name] = std::move(bytes);
    }
    return answers;
}

}  // namespace pontil::test

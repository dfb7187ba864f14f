#pragma once
// Where a test keeps what a person looks at afterwards (screenshots of a
// desktop): beside the test's XML report when there is one, else the
// build's test folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pontil::test {

// The running test's own folder there, under its suite's name and its own,
// made if missing.
inline std::filesystem::path testOutputFolder() {
    namespace fs = std::filesystem;
    fs::path base = fs::current_path();
    std::string xml = testing::GTEST_FLAG(output);
    if (auto colon = xml.find(':'); colon != std::string::npos) {
        fs::path target = xml.substr(colon + 1);
        base = target.has_filename() ? target.parent_path() : target;
    }
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    fs::path folder = base / info->test_suite_name() / info->name();
    fs::create_directories(folder);
    return folder;
}

}  // namespace pontil::test

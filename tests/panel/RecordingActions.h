#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Pontil/panel/PanelActions.h"

namespace pontil::test {

// Writes down every call, one line each, with the files it got.
class RecordingActions final : public PanelActions {
  public:
    using Paths = std::vector<std::filesystem::path>;

    void sendFiles(const Paths& files, const std::string& id) override {
        add("sendFiles " + id, files);
    }
    void chooseFiles(const std::string& id) override { add("chooseFiles " + id); }
    void pontDrop(const Paths& files, const std::string& id) override {
        add("pontDrop " + id, files);
    }
    void chooseFilesToPontDrop(const std::string& id) override {
        add("chooseFilesToPontDrop " + id);
    }
    void cancelPontDrop(const std::string& id) override { add("cancelPontDrop " + id); }
    void answerPontDrop(const std::string& id, bool accept) override {
        add("answer " + id + (accept ? " accept" : " decline"));
    }
    void setPontDropReceiving(PontDrop::Receiving mode) override {
        add("receiving " + std::string(mode.rawValue()));
    }
    void requestPair(const std::string& id) override { add("requestPair " + id); }
    void rejectPair(const std::string& id) override { add("rejectPair " + id); }
    void show(const std::string& id) override { add("show " + id); }
    void clearRecent() override { add("clearRecent"); }
    void tryAgain(const std::string& entryId) override { add("tryAgain " + entryId); }

    std::vector<std::string> calls;

  private:
    void add(std::string call, const Paths& files = {}) {
        for (const auto& f : files) {
            call += ' ';
            call += f.string();
        }
        calls.push_back(std::move(call));
    }
};

}  // namespace pontil::test

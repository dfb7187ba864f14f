#pragma once

#include <optional>

#include "Pontil/platform/FileDialog.h"

namespace pontil {

// Remembers each opening; the test accepts or cancels the last one.
class FakeFileDialog final : public FileDialog {
  public:
    void chooseFiles(const std::string& prompt, const std::string& message,
                     Chosen chosen) override {
        this->prompt = prompt;
        this->message = message;
        this->chosen = std::move(chosen);
        ++opened;
    }
    void chooseFile(const OneFile& form, ChosenOne chosen) override {
        this->form = form;
        this->chosenOne = std::move(chosen);
        ++opened;
    }
    void accept(std::vector<std::filesystem::path> files) {
        if (chosenOne && !files.empty()) std::exchange(chosenOne, nullptr)(files.front());
        if (chosen) std::exchange(chosen, nullptr)(std::move(files));
    }
    void cancel() {
        chosen = nullptr;
        chosenOne = nullptr;
    }

    int opened = 0;
    std::string prompt;
    std::string message;
    Chosen chosen;
    OneFile form;
    ChosenOne chosenOne;
};

}  // namespace pontil

#pragma once

#include <functional>
#include <string>

namespace pontil {

// The window that tells the user a phone is looking for this computer,
// kept above other windows until they answer. Main thread only; `show`
// returns at once.
class FindAlert {
  public:
    // The alert's texts for a phone of that name.
    struct Texts {
        std::string title;
        std::string message;
        std::string button;
    };
    static Texts texts(const std::string& phoneName) {
        return {"Here I am", phoneName + " is looking for this computer.", "Found it"};
    }

    virtual ~FindAlert() = default;
    // Opens the alert; `answered` runs once, on the main thread, when the
    // user clicks its button.
    virtual void show(const Texts& texts, std::function<void()> answered) = 0;
};

}  // namespace pontil

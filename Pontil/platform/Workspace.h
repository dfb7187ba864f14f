#pragma once

#include <string>

namespace pontil {

// Hands addresses to the desktop's default application for them (a web
// link to the browser). Main thread only; returns at once.
class Workspace {
  public:
    virtual ~Workspace() = default;

    // False when the opener could not be started; what the opened program
    // does afterwards is not reported.
    virtual bool open(const std::string& url) = 0;
};

}  // namespace pontil

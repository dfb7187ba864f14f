#pragma once

#include <string>
#include <string_view>

namespace pontil {

// The frame a browser's native messaging carries on the host program's
// standard input and output, the same both ways: a 4-byte little-endian
// length, then that many bytes of UTF-8 JSON. Pure: any thread.
namespace NativeMessaging {

// The frame of one message. Callers never frame more than 4 GiB.
std::string frame(std::string_view message);

}  // namespace NativeMessaging

}  // namespace pontil

// Runs the phone-files parsers on arbitrary bodies and paths and checks that
// every path they hand out is canonical and that parsed values rebuild to
// equal values.
#include <cstdlib>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/PhoneFiles.h"

using namespace pontil;

namespace {

void requireCanonical(const std::string& path) {
    if (path.empty() || path.front() != '/') abort();
    if (path.find('\0') != std::string::npos) abort();
    if (path != "/" && path.back() == '/') abort();
    if (path.find("//") != std::string::npos) abort();
    for (std::string_view bad : {"/./", "/../"}) {
        std::string padded = path + "/";
        if (padded.find(bad) != std::string::npos) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto cleaned = PhoneFiles::clean(text)) {
        requireCanonical(*cleaned);
        if (PhoneFiles::clean(*cleaned) != cleaned) abort();
    }
    PhoneFiles::name(text);
    PhoneFiles::parent(text);
    PhoneFiles::isValidName(text);

    auto body = JSONValue::decode(text);
    if (!body || !body->asObject()) return 0;

    if (auto r = PhoneFiles::request(NetworkPacket(PacketType::filesRequest, *body->asObject()))) {
        requireCanonical(r->path);
        if (r->to) requireCanonical(*r->to);
        if (PhoneFiles::request(PhoneFiles::request(*r)) != r) abort();
    }
    auto a = PhoneFiles::answer(NetworkPacket(PacketType::files, *body->asObject()));
    if (!a) return 0;
    for (const auto& f : a->files) requireCanonical(f.path);
    if (a->file) requireCanonical(a->file->path);
    if (PhoneFiles::answer(PhoneFiles::answer(*a)) != a) abort();
    return 0;
}

#include "PontilKit/messages/PhoneFiles.h"

#include "PontilKit/base/PacketType.h"

namespace pontil {

std::optional<PhoneFiles::Action> PhoneFiles::Action::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (Action(v).rawValue() == raw) return Action(v);
    return std::nullopt;
}

std::string_view PhoneFiles::Action::rawValue() const {
    switch (v_) {
        case list:
            return "list";
        case download:
            return "download";
        case upload:
            return "upload";
        case folder:
            return "folder";
        case move:
            return "move";
        case delete_:
            return "delete";
    }
    return "list";
}

std::optional<PhoneFiles::Failure> PhoneFiles::Failure::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (Failure(v).rawValue() == raw) return Failure(v);
    return std::nullopt;
}

std::string_view PhoneFiles::Failure::rawValue() const {
    switch (v_) {
        case denied:
            return "denied";
        case missing:
            return "missing";
        case exists:
            return "exists";
        case invalid:
            return "invalid";
        case failed:
            return "failed";
    }
    return "failed";
}

std::optional<std::string> PhoneFiles::clean(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    std::string out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(i, slash - i);
        i = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        out.push_back('/');
        out.append(part);
    }
    if (out.empty()) out.push_back('/');
    return out;
}

std::string PhoneFiles::join(std::string_view folder, std::string_view name) {
    std::string out(folder == root ? "" : folder);
    out.push_back('/');
    out.append(name);
    return out;
}

std::string PhoneFiles::parent(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return std::string(root);
    return std::string(path.substr(0, slash));
}

std::string PhoneFiles::name(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool PhoneFiles::isValidName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

NetworkPacket PhoneFiles::request(const Request& request) {
    JSONObject body{
        {"id", request.id}, {"action", request.action.rawValue()}, {"path", request.path}};
    if (request.to) body.emplace("to", *request.to);
    return NetworkPacket(PacketType::filesRequest, std::move(body));
}

std::optional<PhoneFiles::Request> PhoneFiles::request(const NetworkPacket& packet) {
    if (packet.type != PacketType::filesRequest) return std::nullopt;
    auto id = packet.readInt("id");
    if (!id) return std::nullopt;
    auto word = packet.readString("action");
    auto action = word ? Action::fromRawValue(*word) : std::nullopt;
    if (!action) return std::nullopt;
    auto rawPath = packet.readString("path");
    auto path = rawPath ? clean(*rawPath) : std::nullopt;
    if (!path) return std::nullopt;
    std::optional<std::string> to;
    if (auto rawTo = packet.readString("to")) {
        to = clean(*rawTo);
        if (!to) return std::nullopt;
    }
    if (*action == Action::move && (!to || *to == root)) return std::nullopt;
    return Request{*id, *action, std::move(*path), std::move(to)};
}

NetworkPacket PhoneFiles::answer(const Answer& answer) {
    JSONObject body{{"id", answer.id}, {"ok", answer.ok()}};
    if (answer.failure) body.emplace("error", answer.failure->rawValue());
    if (!answer.files.empty()) {
        JSONArray files;
        files.reserve(answer.files.size());
        for (const auto& f : answer.files) files.push_back(f.toJSON());
        body.emplace("files", std::move(files));
    }
    if (answer.file) body.emplace("file", answer.file->toJSON());
    return NetworkPacket(PacketType::files, std::move(body));
}

std::optional<PhoneFiles::Answer> PhoneFiles::answer(const NetworkPacket& packet) {
    if (packet.type != PacketType::files) return std::nullopt;
    auto id = packet.readInt("id");
    if (!id) return std::nullopt;
    Answer a;
    a.id = *id;
    if (const JSONValue* files = packet.member("files"); files && files->asArray()) {
        for (const auto& item : *files->asArray())
            if (const JSONObject* members = item.asObject())
                if (auto f = PhoneFile::fromJSON(*members)) a.files.push_back(std::move(*f));
    }
    if (!packet.readBool("ok").value_or(false)) {
        auto word = packet.readString("error");
        auto named = word ? Failure::fromRawValue(*word) : std::nullopt;
        a.failure = named.value_or(Failure::failed);
    }
    if (const JSONValue* file = packet.member("file"); file && file->asObject())
        a.file = PhoneFile::fromJSON(*file->asObject());
    return a;
}

}  // namespace pontil

#include "Pontil/browser/BrowserDownload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <random>

#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/TextTools.h"
#include "PontilKit/messages/BrowserRequest.h"

namespace pontil {

namespace fs = std::filesystem;

namespace {

// What the transfer writes and what it learns of the last response.
struct DownloadSink {
    int fd = -1;
    int64_t written = 0;
    int64_t limit = 0;
    bool failed = false;
    std::optional<std::string> disposition;
};

size_t writeDownloadBody(char* data, size_t size, size_t count, void* user) {
    auto& sink = *static_cast<DownloadSink*>(user);
    const size_t n = size * count;
    if (sink.written + static_cast<int64_t>(n) > sink.limit) return 0;
    for (size_t done = 0; done < n;) {
        ssize_t wrote = ::write(sink.fd, data + done, n - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            sink.failed = true;
            return 0;
        }
        done += static_cast<size_t>(wrote);
    }
    sink.written += static_cast<int64_t>(n);
    return n;
}

size_t readDownloadHeader(char* data, size_t size, size_t count, void* user) {
    auto& sink = *static_cast<DownloadSink*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    // Each response of a redirect chain starts with its status line.
    if (line.rfind("HTTP/", 0) == 0) sink.disposition.reset();
    auto colon = line.find(':');
    if (colon != std::string_view::npos &&
        text::equalsIgnoringAsciiCase(line.substr(0, colon), "content-disposition"))
        sink.disposition = std::string(text::trimWhitespace(line.substr(colon + 1)));
    return n;
}

int percentValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = percentValue(text[i + 1]);
            int low = percentValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The last path part of the address, percent-decoded.
std::string lastPathPart(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return {};
    char* path = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_PATH, &path, 0) != CURLUE_OK || !path) return {};
    std::string whole(path);
    curl_free(path);
    return percentDecoded(whole.substr(whole.rfind('/') + 1));
}

std::string newFolderName() {
    std::random_device device;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string name;
    for (int i = 0; i < 8; ++i) name += kDigits[device() & 0x0f];
    return name;
}

}  // namespace

std::optional<std::string> BrowserDownload::suggestedName(std::string_view disposition) {
    std::optional<std::string> plain;
    std::optional<std::string> extended;
    size_t at = 0;
    while (at < disposition.size()) {
        auto end = disposition.find(';', at);
        // A quoted value may hold a semicolon.
        auto quote = disposition.find('"', at);
        if (quote != std::string_view::npos && quote < end) {
            auto closing = disposition.find('"', quote + 1);
            end = closing == std::string_view::npos ? std::string_view::npos
                                                    : disposition.find(';', closing);
        }
        auto part = text::trimWhitespace(disposition.substr(at, end - at));
        at = end == std::string_view::npos ? disposition.size() : end + 1;
        auto equals = part.find('=');
        if (equals == std::string_view::npos) continue;
        auto key = text::trimWhitespace(part.substr(0, equals));
        auto value = text::trimWhitespace(part.substr(equals + 1));
        if (text::equalsIgnoringAsciiCase(key, "filename*")) {
            auto tick = value.find("''");
            if (tick == std::string_view::npos) continue;
            if (!text::equalsIgnoringAsciiCase(value.substr(0, tick), "utf-8")) continue;
            extended = percentDecoded(value.substr(tick + 2));
        } else if (text::equalsIgnoringAsciiCase(key, "filename")) {
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            plain = std::string(value);
        }
    }
    return extended ? extended : plain;
}

std::optional<fs::path> BrowserDownload::run(const std::string& url,
                                             const std::optional<std::string>& name,
                                             const fs::path& downloads, const Limits& limits) {
    if (!makePrivateFolder(downloads)) return std::nullopt;
    std::string partial = (downloads / ".download-XXXXXX").string();
    int fd = ::mkostemp(partial.data(), O_CLOEXEC);
    if (fd < 0) return std::nullopt;

    DownloadSink sink;
    sink.fd = fd;
    sink.limit = limits.maxBytes;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    long status = 0;
    bool fetched = false;
    if (curl) {
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT,
                         static_cast<long>(limits.connectTimeout.count()));
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeDownloadBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, readDownloadHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
        fetched = curl_easy_perform(c) == CURLE_OK && !sink.failed;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    }
    fetched = fetched && status >= 200 && status <= 299 && ::fsync(fd) == 0;
    ::close(fd);
    if (!fetched) {
        ::unlink(partial.c_str());
        return std::nullopt;
    }

    std::optional<std::string> chosen = name;
    if (!chosen && sink.disposition) chosen = suggestedName(*sink.disposition);
    if (!chosen) chosen = lastPathPart(url);
    chosen = BrowserShare::safeName(chosen->substr(chosen->rfind('/') + 1));
    if (!chosen || *chosen == "." || *chosen == "..") chosen = "download";

    // A folder of its own, so two downloads of one name never meet.
    fs::path folder;
    int made = -1;
    for (int attempt = 0; attempt < 8 && made != 0; ++attempt) {
        folder = downloads / newFolderName();
        made = ::mkdir(folder.c_str(), 0700);
        if (made != 0 && errno != EEXIST) break;
    }
    auto destination = folder / *chosen;
    if (made != 0) {
        ::unlink(partial.c_str());
        return std::nullopt;
    }
    if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) !=
        0) {
        ::unlink(partial.c_str());
        ::rmdir(folder.c_str());
        return std::nullopt;
    }
    return destination;
}

}  // namespace pontil

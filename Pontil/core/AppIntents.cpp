#include "Pontil/core/AppIntents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Pontil/core/AppModel.h"
#include "Pontil/share/Activity.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/base/RunInBackground.h"
#include "PontilKit/base/SafeName.h"

namespace pontil {

namespace {

std::string systemError(const std::string& what, const std::filesystem::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

// Copies everything `fd` gives into a new file `file`, created 0600 and
// never through a link; an error text when that fails.
std::optional<std::string> copyInto(int fd, const std::filesystem::path& file) {
    int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return systemError("cannot create", file, errno);
    char buffer[64 * 1024];
    std::optional<std::string> failure;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = systemError("cannot read the data for", file, errno);
            break;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                failure = systemError("cannot write", file, errno);
                break;
            }
            done += w;
        }
        if (failure) break;
    }
    if (!failure && ::fsync(out) != 0) failure = systemError("cannot write", file, errno);
    ::close(out);
    return failure;
}

// Writes every pathless file into a new folder of its own under `root`, so
// no run replaces a copy an earlier send still reads. Closes every
// descriptor. The copies' paths, or the first error (and nothing is left).
std::variant<std::vector<std::filesystem::path>, std::string> writeCopies(
    const std::filesystem::path& root, std::vector<AppIntents::PathlessFile> data) {
    struct Closer {
        std::vector<AppIntents::PathlessFile>& files;
        ~Closer() {
            for (auto& f : files)
                if (f.fd >= 0) ::close(f.fd);
        }
    } closer{data};
    std::vector<std::filesystem::path> written;
    if (data.empty()) return written;
    if (auto made = makePrivateFolder(root); !made) return made.error().description();
    auto run = root / Activity::newId();
    if (::mkdir(run.c_str(), 0700) != 0) return systemError("cannot create", run, errno);
    for (const auto& file : data) {
        auto target = run / AppIntents::copyName(file.name);
        // Two files of one run under one name: the later one gets a new name.
        if (std::find(written.begin(), written.end(), target) != written.end())
            target = run / AppIntents::copyName("");
        if (auto error = copyInto(file.fd, target)) {
            std::error_code ignored;
            std::filesystem::remove_all(run, ignored);
            return *error;
        }
        written.push_back(target);
    }
    return written;
}

// What a message calls a device: a phone unless its kind is known.
std::string intentDeviceNoun(std::optional<DeviceType> type) {
    if (!type || *type == DeviceType::phone) return "phone";
    if (*type == DeviceType::tablet) return "tablet";
    return type->isComputer() ? "computer" : "TV";
}

}  // namespace

IntentError IntentError::noPhone(std::optional<DeviceType> type) {
    return {Kind::noPhone, "No paired " + intentDeviceNoun(type) + " is connected to Pontil."};
}

IntentError IntentError::noBattery(std::optional<DeviceType> type) {
    return {Kind::noBattery, "The " + intentDeviceNoun(type) + " hasn't reported its battery yet."};
}

AppIntents::Model AppIntents::of(const std::shared_ptr<AppModel>& model) {
    std::weak_ptr<AppModel> weak = model;
    auto with = [weak](auto action) {
        return [weak, action](const auto&... args) {
            if (auto self = weak.lock()) action(*self, args...);
        };
    };
    Model m;
    m.devices = [weak] {
        auto self = weak.lock();
        return self ? *self->devices : std::vector<DeviceState>{};
    };
    m.primaryId = [weak] {
        auto self = weak.lock();
        return self ? *self->primaryId : std::nullopt;
    };
    m.ring = with([](AppModel& s, const std::string& id) { s.ring(id); });
    m.sendClipboard = with([](AppModel& s, const std::string& id) { s.sendClipboard(id); });
    m.mirror = with([](AppModel& s, const std::string& id) { s.mirror(id); });
    m.sendText = with(
        [](AppModel& s, const std::string& text, const std::string& id) { s.sendText(text, id); });
    m.sendFiles = with([](AppModel& s, const std::vector<std::filesystem::path>& files,
                          const std::string& id) { s.sendFiles(files, id); });
    return m;
}

AppIntents::AppIntents(Model model, std::shared_ptr<MainQueue> main, WorkerPool* workers,
                       std::filesystem::path temporary)
    : model_(std::make_shared<const Model>(std::move(model))),
      main_(std::move(main)),
      workers_(workers),
      temporary_(std::move(temporary)) {}

std::vector<AppIntents::Entity> AppIntents::paired() const {
    std::vector<Entity> entities;
    for (const auto& device : model_->devices())
        if (device.pairState == PairState::paired) entities.push_back({device.id, device.name});
    return entities;
}

std::vector<AppIntents::Entity> AppIntents::entities(const std::vector<std::string>& ids) const {
    auto all = paired();
    std::erase_if(
        all, [&](const Entity& e) { return std::find(ids.begin(), ids.end(), e.id) == ids.end(); });
    return all;
}

std::variant<std::string, IntentError> AppIntents::phoneId(const Phone& phone) const {
    auto id = phone && !phone->empty() ? phone : model_->primaryId();
    if (!id) return IntentError::noPhone();
    for (const auto& device : model_->devices()) {
        if (device.id != *id) continue;
        if (device.pairState == PairState::paired) return *id;
        return IntentError::noPhone(device.type);
    }
    return IntentError::noPhone();
}

AppIntents::Outcome AppIntents::act(const Phone& phone,
                                    const std::function<void(const std::string&)>& action) const {
    auto id = phoneId(phone);
    if (auto* error = std::get_if<IntentError>(&id)) return *error;
    if (action) action(std::get<std::string>(id));
    return std::nullopt;
}

AppIntents::Outcome AppIntents::ring(const Phone& phone) const {
    return act(phone, model_->ring);
}

AppIntents::Outcome AppIntents::sendClipboard(const Phone& phone) const {
    return act(phone, model_->sendClipboard);
}

AppIntents::Outcome AppIntents::mirror(const Phone& phone) const {
    return act(phone, model_->mirror);
}

AppIntents::Outcome AppIntents::sendText(const std::string& text, const Phone& phone) const {
    return act(phone, [&](const std::string& id) {
        if (model_->sendText) model_->sendText(text, id);
    });
}

std::variant<int64_t, IntentError> AppIntents::battery(const Phone& phone) const {
    auto id = phoneId(phone);
    if (auto* error = std::get_if<IntentError>(&id)) return *error;
    for (const auto& device : model_->devices()) {
        if (device.id != std::get<std::string>(id)) continue;
        if (device.battery) return device.battery->charge;
        return IntentError::noBattery(device.type);
    }
    return IntentError::noBattery();
}

void AppIntents::sendFiles(std::vector<std::filesystem::path> paths, std::vector<PathlessFile> data,
                           const Phone& phone, std::function<void(Outcome)> done) const {
    auto id = phoneId(phone);
    std::optional<IntentError> refused;
    if (auto* error = std::get_if<IntentError>(&id)) refused = *error;
    // A path that is not a readable file fails here, not as a transfer that
    // waits for a device to fetch it.
    for (const auto& path : paths) {
        if (refused) break;
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        if (!std::filesystem::exists(status))
            refused = IntentError{IntentError::Kind::fileSystem, "No such file: " + path.string()};
        else if (std::filesystem::is_directory(status))
            refused = IntentError{IntentError::Kind::fileSystem,
                                  "Not a file: " + path.string() + " is a folder"};
        else if (!std::filesystem::is_regular_file(status))
            refused = IntentError{IntentError::Kind::fileSystem, "Not a file: " + path.string()};
    }
    if (refused) {
        for (auto& file : data)
            if (file.fd >= 0) ::close(file.fd);
        done(*refused);
        return;
    }
    // The copies are made off the main thread: the data may be large, or a
    // pipe its writer is still filling.
    runInBackground(
        *workers_, *main_, std::weak_ptr<const Model>(model_),
        [root = copiesFolder(), data = std::move(data)]() mutable {
            auto copies = writeCopies(root, std::move(data));
            if (auto* error = std::get_if<std::string>(&copies)) throw ProtocolError(*error);
            return std::get<std::vector<std::filesystem::path>>(std::move(copies));
        },
        [paths = std::move(paths), id = std::get<std::string>(id), done = std::move(done)](
            const Model& model, Result<std::vector<std::filesystem::path>> copies) {
            if (!copies) {
                done(IntentError{IntentError::Kind::fileSystem, copies.error().what()});
                return;
            }
            auto files = paths;
            files.insert(files.end(), copies->begin(), copies->end());
            if (model.sendFiles) model.sendFiles(files, id);
            done(std::nullopt);
        });
}

std::string AppIntents::copyName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return Activity::newId();
    return SafeName::fileName(name);
}

}  // namespace pontil

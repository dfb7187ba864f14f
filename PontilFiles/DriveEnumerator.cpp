#include "PontilFiles/DriveEnumerator.h"

namespace pontil {

DriveEnumerator::DriveEnumerator(std::string container, std::shared_ptr<DriveState> state,
                                 std::shared_ptr<const DriveClient> client)
    : container_(std::move(container)), state_(std::move(state)), client_(std::move(client)) {}

void DriveEnumerator::enumerateItems(ItemObserver& observer, const DriveCancel* cancel) {
    // The working set's contents reach the file manager through changes only.
    if (container_ == DriveItem::kWorkingSet) return observer.finishEnumerating();
    auto path = state_->path(container_);
    if (!path) return observer.finishEnumeratingWithError({DriveError::noSuchItem});
    auto reply =
        client_->send(PhoneDriveMessage::Action::list, *path, std::nullopt, std::nullopt, cancel);
    if (!reply) return observer.finishEnumeratingWithError(reply.error());
    auto entries =
        DriveItem::listable(*path, reply->files.value_or(std::vector<PhoneDriveMessage::Item>{}));
    state_->listed(*path, entries);
    std::vector<DriveItem> items;
    items.reserve(entries.size());
    for (const auto& entry : entries) items.push_back(state_->item(entry));
    observer.didEnumerateItems(std::move(items));
    observer.finishEnumerating();
}

void DriveEnumerator::enumerateChanges(ChangeObserver& observer, std::string_view,
                                       const DriveCancel* cancel) {
    std::vector<std::string> folders;
    if (container_ == DriveItem::kWorkingSet) {
        folders = state_->watchedFolders();
    } else if (auto path = state_->path(container_)) {
        folders.push_back(*path);
    }
    std::vector<PhoneDriveMessage::Item> updated;
    std::vector<std::string> deleted;
    for (const auto& folder : folders) {
        auto reply = client_->send(PhoneDriveMessage::Action::list, folder, std::nullopt,
                                   std::nullopt, cancel);
        if (reply) {
            auto entries = DriveItem::listable(
                folder, reply->files.value_or(std::vector<PhoneDriveMessage::Item>{}));
            auto change = state_->listed(folder, std::move(entries));
            updated.insert(updated.end(), change.updated.begin(), change.updated.end());
            deleted.insert(deleted.end(), change.deleted.begin(), change.deleted.end());
        } else if (reply.error().code == DriveError::noSuchItem) {
            if (auto id = state_->vanished(folder)) deleted.push_back(std::move(*id));
        } else {
            // The application or the phone is away: report what was found.
            break;
        }
    }
    if (!updated.empty()) {
        std::vector<DriveItem> items;
        items.reserve(updated.size());
        for (const auto& entry : updated) items.push_back(state_->item(entry));
        observer.didUpdateItems(std::move(items));
    }
    if (!deleted.empty()) observer.didDeleteItems(std::move(deleted));
    observer.finishEnumeratingChanges(state_->anchor());
}

}  // namespace pontil

#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PontilFiles/DriveCancel.h"
#include "PontilFiles/DriveClient.h"
#include "PontilFiles/DriveError.h"
#include "PontilFiles/DriveItem.h"
#include "PontilFiles/DriveState.h"

namespace pontil {

// Tells the file manager what a folder of the phone holds and what changed
// since it last asked, by listing again through the client and merging into
// the state: a folder's own listing, or for the working set the folders the
// state saw most recently. Listings are cleaned first (DriveItem::listable).
//
// Threads: each call runs on the calling thread and reports to its observer
// before it returns (the mount calls from its own worker threads); several
// calls may run at once over one state and client. Holds nothing between
// calls.
class DriveEnumerator {
  public:
    // What a folder holds: one batch, then the end; or an error alone.
    class ItemObserver {
      public:
        virtual ~ItemObserver() = default;
        virtual void didEnumerateItems(std::vector<DriveItem> items) = 0;
        virtual void finishEnumerating() = 0;
        virtual void finishEnumeratingWithError(DriveError error) = 0;
    };
    // What changed: updates, then deletions (each only when any), then the
    // end with the anchor after them. Never an error.
    class ChangeObserver {
      public:
        virtual ~ChangeObserver() = default;
        virtual void didUpdateItems(std::vector<DriveItem> items) = 0;
        virtual void didDeleteItems(std::vector<std::string> identifiers) = 0;
        virtual void finishEnumeratingChanges(std::string anchor) = 0;
    };

    // `container`: DriveItem::kWorkingSet, kRootContainer or a folder's
    // identifier.
    DriveEnumerator(std::string container, std::shared_ptr<DriveState> state,
                    std::shared_ptr<const DriveClient> client);

    void enumerateItems(ItemObserver& observer, const DriveCancel* cancel = nullptr);
    // Every call lists again, so the anchor the file manager has is not
    // looked at.
    void enumerateChanges(ChangeObserver& observer, std::string_view anchor,
                          const DriveCancel* cancel = nullptr);
    std::string currentSyncAnchor() const { return state_->anchor(); }
    void invalidate() {}

  private:
    const std::string container_;
    const std::shared_ptr<DriveState> state_;
    const std::shared_ptr<const DriveClient> client_;
};

}  // namespace pontil

#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Pontil/platform/Pasteboard.h"
#include "Pontil/platform/Workspace.h"
#include "Pontil/share/Activity.h"
#include "Pontil/share/PortWaits.h"
#include "Pontil/share/TransferStore.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/link/PayloadTypes.h"
#include "PontilKit/link/Plugin.h"

namespace pontil {

class Device;

// Moves files, links and texts between this computer and its devices.
// Received files land in `folder`; resumable transfers are kept in `store`
// so a cut file continues after a reconnect or a restart. It owns the
// recent-list entries of every file it moves and reports each change
// through `onActivity`.
//
// Threads: packets and pairings arrive on link threads, progress and
// completions on payload threads, sends on the caller's thread, restore and
// forgetUnfinished on the main thread. `lock` guards `activities`, the
// running attempts and name reservation; it is never held while calling out
// or while using the store. Set the callbacks and `surroundings` before the
// link starts; they are not changed afterwards.
class SharePlugin : public Plugin, public std::enable_shared_from_this<SharePlugin> {
  public:
    using Clock = std::chrono::system_clock;
    using Done = std::function<void(std::optional<std::string>)>;
    // How long a cut transfer stays resumable.
    static constexpr std::chrono::hours kResumeWindow{24};

    // What the plugin reaches outside itself.
    struct Surroundings {
        // Where links are opened and texts put on the clipboard.
        std::shared_ptr<MainQueue> main;
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<Pasteboard> pasteboard;
        // Where resumed sends run.
        WorkerPool* workers = &WorkerPool::shared();
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
        // Where sends waiting for a payload port are woken when a port held
        // for their device is free again; `main` when unset.
        std::shared_ptr<MainQueue> timers;
    };

    SharePlugin(std::filesystem::path folder, std::shared_ptr<TransferStore> store)
        : folder(std::move(folder)), store(std::move(store)) {}
    const std::filesystem::path folder;
    const std::shared_ptr<TransferStore> store;
    Surroundings surroundings;

    const PacketTypeSet& incoming() const override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;
    // Asks a paired device to continue each of its files paused here.
    void onPaired(const std::shared_ptr<Device>& device) override;
    // The device's link dropped: its running resumable sends show as
    // stopped, without a rate or time left, until the device is back and
    // their bytes move again (or a resume starts them anew). Its paused
    // receives no longer offer to try again, and sends it could not keep
    // wait for the reconnect like the others.
    void onDisconnected(const std::string& deviceId);

    // A file was received whole. Any thread.
    std::function<void(const std::filesystem::path&, const std::shared_ptr<Device>&)>
        onFileReceived;
    // A transfer's entry was made or changed. Any thread.
    std::function<void(const Activity&)> onActivity;
    // A receive stopped because its file could not be written: the file's
    // name, its sender and why (whyNotSaved). Any thread.
    std::function<void(const std::string&, const std::shared_ptr<Device>&, const std::string&)>
        onNotSaved;

    // Why a receive stopped, in the user's words, when its file could not
    // be written (Downloads full, or the system's error); nothing when the
    // transfer failed otherwise.
    static std::optional<std::string> whyNotSaved(const ProtocolError& error);

    // Starts one outgoing file and returns once it is offered. Without a
    // PontDrop id the send is resumable for a day. `onDone` runs once, when
    // the transfer ends (nothing on success).
    virtual void send(const std::filesystem::path& file, const std::shared_ptr<Device>& to,
                      const std::optional<std::string>& pontDropId = std::nullopt,
                      std::function<void(int64_t)> onBytes = nullptr, Done onDone = nullptr);
    // Reports every unfinished transfer still on record to the recent list.
    virtual void restore();
    // Forgets the transfers that are not moving (paused, stopped), with the
    // partial files received so far.
    virtual void forgetUnfinished();
    // The row's action, by entry id, while its entry offers it: a paused
    // receive asks its connected sender for the rest again, from the bytes
    // the file holds; a stopped send its connected receiver will not
    // continue is sent again from the first byte. The offer goes until the
    // entry changes again.
    virtual void tryAgain(const std::string& entryId);
    // How long a device that came back has to ask for the sends it holds
    // part of, before their rows offer to send them again.
    static constexpr std::chrono::seconds kAskGrace{10};
    // A paused receive whose sender is connected asks for the rest by
    // itself, first after kFirstAsk, each wait twice the last; after
    // kAsks asks that brought no byte, the row leaves it to the user.
    static constexpr std::chrono::seconds kFirstAsk{2};
    static constexpr int kAsks = 5;
    // Sends a file from `offset` as the transfer `id`, reporting `activity`
    // with its progress and its end through `onActivity`.
    virtual void offer(const std::filesystem::path& file, const std::string& id,
                       const std::optional<std::string>& pontDropId, int64_t offset,
                       const std::shared_ptr<Device>& to, const Activity& activity,
                       std::function<void(int64_t)> onBytes = nullptr, Done onDone = nullptr);

    // Transfer key to its recent-list entry: running, paused and stopped
    // transfers.
    mutable std::mutex lock;
    std::map<std::string, Activity> activities;

  private:
    struct Receipt;
    struct Attempt;

    void receive(const NetworkPacket& packet, const std::string& name, int64_t size,
                 std::optional<std::string> transferId, int64_t offset,
                 const std::shared_ptr<Device>& from);
    void open(const std::string& link, const std::shared_ptr<Device>& from);
    void paste(const std::string& text, const std::shared_ptr<Device>& from);
    // `asked`: the device asked; else this side offers again a send the
    // device never took.
    void resume(const std::string& transferId, int64_t offset, const std::shared_ptr<Device>& to,
                bool asked = true);
    // An open descriptor at the end of the record's partial file when that
    // end is `offset`; -1 otherwise.
    int openForAppend(const TransferStore::Partial& record, int64_t offset) const;
    // How the file at a partial record's path stands: still the file this
    // receiver wrote (then open with `flags`, checked on the descriptor),
    // missing, another file, or one that cannot be told apart from ours (a
    // record without the file's identity, or the same inode whose size and
    // time moved where no birth time tells).
    enum class PartialFile { ours, missing, another, unknown };
    std::pair<PartialFile, int> openPartial(const TransferStore::Partial& record, int flags) const;
    // Deletes the record's partial file only while it is the one written
    // here; one that cannot be told apart is set aside instead.
    void removePartial(const TransferStore::Partial& record) const;
    // A partial file that may be ours, incomplete, moved to a name that
    // says so (never over another file); its new path, or nothing.
    std::optional<std::filesystem::path> setAside(const TransferStore::Partial& record) const;
    // A partial that cannot be told apart from ours: never continued, set
    // aside, the record goes and the row says where the file is.
    void partialUnknown(const std::string& transferId, const TransferStore::Partial& record);
    // Another file took the partial's name: the record goes, the file stays
    // and the row says so.
    void partialGone(const std::string& transferId, const TransferStore::Partial& record);
    // The record goes and the row ends with `detail`.
    void endPartial(const std::string& transferId, const TransferStore::Partial& record,
                    const std::string& detail);
    // A new empty file for the safe name, with its descriptor; under `lock`.
    std::optional<std::pair<std::filesystem::path, int>> reserveFile(const std::string& safeName);
    void finishReceive(const std::shared_ptr<Receipt>& receipt,
                       const std::optional<ProtocolError>& error);
    // The offer itself; `resuming` when it answers the device's request, which
    // may only send the very file that was offered.
    // `retry`: it waited for a port, and this is the mark it was taken with.
    void offerFile(const std::filesystem::path& file, const std::string& id,
                   const std::optional<std::string>& pontDropId, int64_t offset,
                   const std::shared_ptr<Device>& to, const Activity& activity,
                   std::function<void(int64_t)> onBytes, Done onDone, bool resuming,
                   std::optional<uint64_t> retry);
    // How a send ended when it failed.
    enum class Failure {
        other,     // it may resume when the device is back
        receiver,  // the receiver ended the connection without keeping the file
        final,     // its record went: it never resumes
        unbound,   // no port could be bound, for a reason that does not pass by itself
    };
    void finishSend(const std::shared_ptr<Attempt>& attempt,
                    const std::optional<std::string>& error, Failure failure = Failure::other);
    // Under `lock`: whether a device's request to resume `id` starts an
    // offer now, is dropped (one is being started on the same connection,
    // or its bytes move), or waits for one of the device's offers to end.
    enum class Answer { start, drop, wait };
    Answer mayResume(const std::string& id, const std::shared_ptr<Device>& to);
    // Answers the device's oldest waiting request, if any.
    void resumeNext(const std::string& deviceId);
    // A send that found every payload port taken for its device, as
    // offerFile was given it: it is offered again (as a retry) once a port
    // may be free for that device.
    struct PortWait {
        std::filesystem::path file;
        std::string id;
        std::optional<std::string> pontDropId;
        int64_t offset = 0;
        // Held, so a device gone meanwhile still ends the send (as stopped).
        std::shared_ptr<Device> to;
        Activity activity;
        std::function<void(int64_t)> onBytes;
        Done onDone;
        bool resuming = false;
        uint64_t attempt = 0;  // the attempt that found no port
    };
    // How a send came to wait: behind the device's waiting sends, or having
    // found no port itself (then with what the waits need to know).
    struct NoPort {
        uint64_t mark = 0;
        bool retried = false;
        std::optional<std::chrono::milliseconds> freeIn;
    };
    // Reports the send waiting; with `noPort`, it joins its device's line.
    void waitForPort(const std::shared_ptr<Attempt>& attempt, PortWait wait,
                     std::optional<NoPort> noPort);
    // The device's waiting sends, made on first use.
    PortWaits<PortWait>& portWaits();
    // Tries a device's waiting sends in order, on a worker.
    void offerWaiting(const std::string& deviceId);
    // Whether the device asked for `id` again itself (its latest answer is
    // to its own request), under `lock`.
    bool askedAgain(const std::string& id) const;
    // Withdraws the attempt's offer if nobody has fetched any of it; its
    // port is held for the device unless the device asked for the same
    // transfer again.
    void withdraw(const Attempt& attempt, WithdrawnPort port);
    bool isLatest(const Attempt& attempt);
    // Records the source an attempt started over with as the one offered.
    void renew(const Attempt& attempt);
    void askToResume(const std::shared_ptr<Device>& device, const std::string& transferId,
                     const TransferStore::Partial& record);
    // The paused receive `key` asks its sender again after a wait that
    // doubles with `round`; `full` when Downloads had no room, which it
    // waits out first.
    void askLater(const std::string& key, uint64_t loop, int round, bool full);
    void askAgain(const std::string& key, uint64_t loop, int round, bool full);
    // The device came back: its stopped sends it did not ask for by now
    // (still waiting since the check `check`) offer to be sent again.
    void unasked(const std::string& deviceId, const std::vector<std::string>& ids, uint64_t check);
    // A stopped send from its first byte, to its connected receiver.
    void sendAgain(const std::string& id);
    // The device's latest connection while its link is up; else nothing.
    std::shared_ptr<Device> connected(const std::string& deviceId);
    void report(const Activity& activity) const;
    Clock::time_point now() const { return surroundings.now(); }

    // Incoming transfer ids being written now (a second writer is refused),
    // each with whether its device asked to continue meanwhile.
    std::map<std::string, bool> receiving_;
    // Paired devices by id, the latest connection of each.
    std::map<std::string, std::weak_ptr<Device>> paired_;
    // The latest attempt of each outgoing transfer; older ones end silently.
    std::map<std::string, uint64_t> latestAttempt_;
    // The latest attempt of each running outgoing transfer.
    std::map<std::string, std::weak_ptr<Attempt>> sending_;
    // Stopped sends the receiver dropped while connected, with that device's
    // id and name: they wait for it to ask again, or to come back.
    struct Receiver {
        std::string id;
        std::string name;
    };
    std::map<std::string, Receiver> notSaved_;
    // Paused receives asking their connected sender by themselves: the
    // loop's number (a new pause starts a new loop), and how many asks in
    // a row brought no byte.
    std::map<std::string, uint64_t> askLoops_;
    std::map<std::string, int> fruitless_;
    uint64_t loops_ = 0;
    // Stopped sends of a device that came back, not yet asked for: by the
    // check that waits for it to ask.
    std::map<std::string, uint64_t> awaitingAsk_;
    // Transfers a device asked to resume whose answer has not ended yet: the
    // device, the connection the answer goes out on and the attempt
    // answering (0 until it starts).
    struct Resuming {
        std::string deviceId;
        std::weak_ptr<Device> device;
        uint64_t attempt = 0;
    };
    std::map<std::string, Resuming> resuming_;
    // Requests beyond a device's resumed offers, by device id, oldest first;
    // one per transfer.
    struct Waiting {
        std::string transferId;
        int64_t offset = 0;
        std::weak_ptr<Device> device;
    };
    std::map<std::string, std::deque<Waiting>> waitingResumes_;
    // Requests that came on a connection other than the device's open one in
    // paired_, by device id: both sides connected at once, and the program
    // has not chosen which link it keeps. onPaired answers those of the link
    // it keeps and drops the rest.
    std::map<std::string, std::vector<Waiting>> parked_;
    // Sends waiting for a free payload port, per device.
    std::once_flag portWaitsMade_;
    std::shared_ptr<PortWaits<PortWait>> portWaits_;
    // Stopped sends whose receiver never took a byte of their last offer,
    // with the device's id: offered again when it is back.
    std::map<std::string, std::string> unstarted_;
    // Running offers this side made again of such sends, unasked: one the
    // device again never takes is offered again too.
    std::set<std::string> offeredAgain_;
    // Sends whose record the store refused (it was full): a resume is
    // answered from the store alone, so a break ends them for good.
    std::set<std::string> unkept_;
    uint64_t attempts_ = 0;
};

}  // namespace pontil

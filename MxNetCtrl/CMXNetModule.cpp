// The module's life (threads and their bounded stop), its peers and tag tables, and the reads of what it
// received.
#include "MxNetCtrl/CMXNetModule.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "MxNetCtrl/NetLog.h"
#include "platform/base/Clock.h"
#include "platform/image/Image.h"

using namespace mxnet;

namespace {

// The module whose thread this is and the thread's place among them, so that Stop called from one of its
// callbacks does not wait for itself.
thread_local const CMXNetModule* t_ownModule = nullptr;
// The thread's position in threads_. It has a meaning only while t_ownModule is set; RunThread
// sets both.
thread_local std::size_t t_ownIndex = 0;

// Both times start this long before the module was made.
constexpr std::uint64_t kTimesBeforeStartMs = 100000;

// Header and data share one allocation, so a single free releases both and data must never be
// freed by itself. Gives null when there is no memory.
mx_netctrl_block* NewBlock(std::size_t size) {
    void* memory = std::malloc(sizeof(mx_netctrl_block) + size);
    if (memory == nullptr)
        return nullptr;
    auto* block = static_cast<mx_netctrl_block*>(memory);
    block->size = size;
    // block + 1 is the first byte behind the header, where the data begins.
    block->data = reinterpret_cast<unsigned char*>(block + 1);
    return block;
}

// Keeps the low 32 bits of the tick, which wrap after 2^32 ms, about 49.7 days: a tick of
// 4294967301 is written as 5. A null pointer means that the caller does not want the time.
void WriteTime(std::uint32_t* time, std::uint64_t tick) {
    if (time != nullptr)
        *time = static_cast<std::uint32_t>(tick);
}

} // namespace

// Starts no threads: they need shared_from_this, which works only once a shared_ptr owns the
// object. Create does the two steps in that order.
CMXNetModule::CMXNetModule(int portA, int portB, int portC, bool controller)
    : portA_(portA), portB_(portB), portC_(portC), controller_(controller),
      lastReceive_(mx::GetTickCount64() - kTimesBeforeStartMs),
      lastSend_(mx::GetTickCount64() - kTimesBeforeStartMs) {}

// Gives either a module with all its threads running or null, when memory or a thread could not be
// had.
std::shared_ptr<CMXNetModule> CMXNetModule::Create(int portA, int portB, int portC, bool controller) {
    std::shared_ptr<CMXNetModule> module;
    try {
        module.reset(new CMXNetModule(portA, portB, portC, controller));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!module->StartThreads()) {
        NetLog("could not start the threads of a %s module", controller ? "controller" : "terminal");
        // Threads started before the failure hold the module themselves, so dropping this pointer
        // would not end them; Stop does.
        module->Stop();
        return nullptr;
    }
    return module;
}

// A running thread body holds the module, so the destructor cannot run beneath one. After an
// earlier Stop the call returns at once.
CMXNetModule::~CMXNetModule() {
    Stop();
}

// Collects the bodies first, then starts them one by one: the workers and the TCP listener, and
// for a controller the UDP receiver too. It stops at the first thread that fails and leaves the
// clean-up to Create.
bool CMXNetModule::StartThreads() {
    std::vector<std::pair<std::function<void()>, std::size_t>> bodies;
    if (controller_)
        bodies.emplace_back([this] { UdpReceiveLoop(); }, 0);
    bodies.emplace_back([this] { TcpListenLoop(); }, 0);
    for (int i = 0; i < kWorkers; ++i)
        bodies.emplace_back([this] { WorkerThread(); }, kWorkerStackBytes);
    // Room for all threads up front, so that adding one never moves a Thread object that is
    // already running.
    threads_.reserve(bodies.size());
    for (auto& [body, stackBytes] : bodies) {
        {
            std::lock_guard guard(exitLock_);
            // Counted before the start: a body that returned at once would otherwise lower a count
            // it had not yet raised, and Stop could see the wrong number.
            ++running_;
        }
        const std::size_t index = threads_.size();
        mx::Thread& thread = threads_.emplace_back();
        // Each thread holds the module until its body has returned.
        const bool started = thread.Start(
            [self = shared_from_this(), index, body = std::move(body)]() mutable {
                // Moved from the closure into a local, so the hold ends with this call, however
                // long the closure itself lives.
                const std::shared_ptr<CMXNetModule> keep = std::move(self);
                keep->RunThread(index, body);
            },
            stackBytes);
        if (!started) {
            std::lock_guard guard(exitLock_);
            // RunThread will never run for this thread, so its place in the count is taken back
            // here; otherwise Stop would wait its full time for it.
            --running_;
            return false;
        }
    }
    return true;
}

// Marks the thread as the module's own while the body runs. The count is lowered under exitLock_,
// the lock Stop waits with, so the wake-up cannot fall between Stop's check and its sleep.
void CMXNetModule::RunThread(std::size_t index, const std::function<void()>& body) {
    t_ownModule = this;
    t_ownIndex = index;
    body();
    t_ownModule = nullptr;
    std::lock_guard guard(exitLock_);
    --running_;
    exited_.notify_all();
}

// Sets the signal, wakes the sleepers, waits a bounded time, then joins or detaches each thread.
// Only the first call does this; a later one returns at once and does not wait for the first to
// finish.
void CMXNetModule::Stop() {
    if (stop_.IsSet())
        return;
    stop_.Set();
    {
        // A worker between its look at the stop signal and its wait holds Q: taking it orders this wake-up
        // after that look.
        std::lock_guard guard(q_);
    }
    queued_.notify_all();
    sockets_.ShutdownAll();
    const bool fromOwnThread = t_ownModule == this;
    bool ended = false;
    {
        std::unique_lock lock(exitLock_);
        // A callback may call Stop. Its own thread cannot end before Stop returns, so the wait
        // then ends at a count of 1 instead of 0; waiting for 0 would always use up the whole
        // time.
        ended = mx::GetClock().WaitFor(lock, exited_, kStopWaitMs,
                                       [&] { return running_ == (fromOwnThread ? 1 : 0); });
    }
    int leftRunning = 0;
    for (std::size_t i = 0; i < threads_.size(); ++i) {
        mx::Thread& thread = threads_[i];
        // A thread cannot join itself, so the calling one is detached below even when all the
        // others have ended.
        const bool own = fromOwnThread && i == t_ownIndex;
        // A thread whose body has returned is only on its way out: joining it takes no time.
        if (!own && (ended || thread.Finished())) {
            thread.Join();
        } else if (thread.Joinable()) {
            // A detached thread may go on using the module, because its own shared_ptr keeps the
            // object alive until the body returns.
            thread.Detach();
            // The caller's own thread is left out, so the log line counts only threads that were
            // really late.
            leftRunning += own ? 0 : 1;
        }
    }
    // Connections still waiting for a worker are closed unread.
    std::deque<tagTCP_ACCEPT> unread;
    {
        std::lock_guard guard(q_);
        // Swapped out under the lock and destroyed when the function ends, so q_ is not held while
        // the connections are closed.
        unread.swap(acceptQueue_);
    }
    if (!ended)
        NetLog("%d thread(s) of a stopped module have not ended within %u ms (a callback has not returned); "
               "they end by themselves",
               leftRunning, kStopWaitMs);
}

// A sleep that the stop signal cuts short: true when the signal's descriptor is ready, false when
// the time is up or poll fails, for instance when interrupted by a system signal. A negative ms
// would wait without limit.
bool CMXNetModule::PauseUnlessStopped(int ms) const {
    pollfd watched{stop_.Fd(), POLLIN, 0};
    return poll(&watched, 1, ms) == 1;
}

int CMXNetModule::QueuedConnections() const {
    // The number is a snapshot: workers may have taken connections by the time the caller looks at
    // it.
    std::lock_guard guard(q_);
    return static_cast<int>(acceptQueue_.size());
}

// ---------------------------------------------------------------------------------------------------------------
// Peers

int CMXNetModule::AddPeer(const char* text) {
    // Parsed before the lock is taken. Text that cannot be read and a null pointer both give 1,
    // but only the former is logged.
    const std::optional<PeerKey> key = ParseAddress(text);
    if (!key) {
        if (text != nullptr)
            NetLog("peer \"%.64s\" refused: not an IPv4 address in dotted form, with an optional /number",
                   text);
        return 1;
    }
    mx::CritSecLock guard(l1_);
    // Makes the record if there is none. Adding a known peer again is no error: it drops the
    // received values, while a stored picture stays.
    peers_[*key].values.clear();
    return 0;
}

// The record goes with all its values and its picture. False means that the text was no address or
// that no such peer was registered.
bool CMXNetModule::RemovePeer(const char* text) {
    const std::optional<PeerKey> key = ParseAddress(text);
    if (!key)
        return false;
    mx::CritSecLock guard(l1_);
    return peers_.erase(*key) != 0;
}

bool CMXNetModule::HasImageCallback() const {
    mx::CritSecLock guard(l1_);
    return onImage_.function != nullptr;
}

// Compares only the address part of each key, so a peer registered with any number matches. That
// is why it walks the whole table, where KeyRegistered can look the full key up.
bool CMXNetModule::AddressRegistered(std::uint32_t address) const {
    mx::CritSecLock guard(l1_);
    for (const auto& [key, record] : peers_) {
        if (KeyAddress(key) == address)
            return true;
    }
    return false;
}

bool CMXNetModule::KeyRegistered(PeerKey key) const {
    mx::CritSecLock guard(l1_);
    return peers_.contains(key);
}

// The caller must hold l1_ and keep it while using the result, which points into the table. A null
// peer means the module's own record; an unreadable or unknown address gives null.
const CMXNetModule::PeerRecord* CMXNetModule::FindRecord(const char* peer) const {
    if (peer == nullptr)
        return &moduleRecord_;
    const std::optional<PeerKey> key = ParseAddress(peer);
    if (!key)
        return nullptr;
    const auto found = peers_.find(*key);
    return found == peers_.end() ? nullptr : &found->second;
}

// ---------------------------------------------------------------------------------------------------------------
// Tags

bool CMXNetModule::AddTag(int id, const char* name) {
    if (name == nullptr)
        return false;
    // The prefix is removed here and in Tag2Id alike, so a name is found with or without it.
    const std::string_view stripped = StripTagPrefix(name);
    mx::CritSecLock guard(l2_);
    // Each table keeps the latest entry for its own key. After AddTag(1, "a") and AddTag(2, "a")
    // the name "a" leads to 2, while both 1 and 2 still lead to "a".
    nameTable_.insert_or_assign(std::string(stripped), id);
    idTable_.insert_or_assign(id, std::string(stripped));
    return true;
}

// The caller holds l2_ and has already stripped the prefix. The optional keeps "not found" apart
// from every possible id.
std::optional<int> CMXNetModule::LookUpTag(std::string_view name) const {
    const auto found = nameTable_.find(name);
    if (found == nameTable_.end())
        return std::nullopt;
    return found->second;
}

int CMXNetModule::Tag2Id(const char* name) const {
    if (name == nullptr)
        return -1;
    const std::string_view stripped = StripTagPrefix(name);
    mx::CritSecLock guard(l2_);
    // -1 stands for an unknown name, so a tag registered with the id -1 could not be told from a
    // missing one.
    return LookUpTag(stripped).value_or(-1);
}

// The text belongs to the table and is not copied: use it only until AddTag gives this id another
// name. An unknown id gives null.
const char* CMXNetModule::Id2Tag(int id) const {
    mx::CritSecLock guard(l2_);
    const auto found = idTable_.find(id);
    return found == idTable_.end() ? nullptr : found->second.c_str();
}

// ---------------------------------------------------------------------------------------------------------------
// Callbacks

void CMXNetModule::SetCallbackOnVar(mx_netctrl_OnVar callback, void* user) {
    // Function and user pointer change together under the lock, so a reader holding l1_ never sees
    // a new function with an old user pointer. The same holds for the other setters.
    mx::CritSecLock guard(l1_);
    onVar_ = {callback, user};
}

void CMXNetModule::SetCallbackOnRqst(mx_netctrl_OnRqst callback, void* user) {
    mx::CritSecLock guard(l1_);
    onRqst_ = {callback, user};
}

void CMXNetModule::SetCallbackOnImage(mx_netctrl_OnImage callback, void* user) {
    mx::CritSecLock guard(l1_);
    // A null function takes the callback away: HasImageCallback then answers false.
    onImage_ = {callback, user};
}

void CMXNetModule::SetCallbackOnImagePack(mx_netctrl_OnImagePack callback, void* user) {
    mx::CritSecLock guard(l1_);
    onImagePack_ = {callback, user};
}

void CMXNetModule::SetCallbackOnStr(mx_netctrl_OnStr callback, void* user) {
    mx::CritSecLock guard(l1_);
    onStr_ = {callback, user};
}

// ---------------------------------------------------------------------------------------------------------------
// Reads

const CMXNetModule::StoredValue* CMXNetModule::FindValue(const char* peer, int id) const {
    // The caller must hold l1_, as the result points into the peer's record. Null covers both an
    // unknown peer and an id that it has no value for.
    const PeerRecord* record = FindRecord(peer);
    if (record == nullptr)
        return nullptr;
    const auto found = record->values.find(id);
    return found == record->values.end() ? nullptr : &found->second;
}

// Answers 0 when a value is stored and 1 otherwise, leaving the outputs untouched in that case.
// Either output pointer may be null.
int CMXNetModule::GetVar(const char* peer, int id, tagMX_VAR* value, std::uint32_t* time) const {
    mx::CritSecLock guard(l1_);
    const StoredValue* stored = FindValue(peer, id);
    if (stored == nullptr)
        return 1;
    if (value != nullptr)
        *value = stored->value;
    WriteTime(time, stored->time);
    return 0;
}

// 0 means that a value with this id is stored, not that there is text. A null buffer or a size of
// 0 is accepted and just not written.
int CMXNetModule::GetStr(const char* peer, int id, char* buffer, int size, std::uint32_t* time) const {
    mx::CritSecLock guard(l1_);
    const StoredValue* stored = FindValue(peer, id);
    if (stored == nullptr)
        return 1;
    // No message carries texts that are kept: the stored text is always empty.
    if (buffer != nullptr && size > 0)
        buffer[0] = 0;
    WriteTime(time, stored->time);
    return 0;
}

// Decodes the peer's last stored picture into a new block for the caller. The outputs are written
// only after everything that can fail, so a null result leaves them as they were.
mx_netctrl_block* CMXNetModule::GetImageBits(const char* peer, int* width, int* height, int* bitsPerPixel,
                                             std::uint32_t* time) const {
    Picture picture;
    std::uint64_t pictureTime = 0;
    {
        mx::CritSecLock guard(l1_);
        const PeerRecord* record = FindRecord(peer);
        if (record == nullptr || record->picture == nullptr)
            return nullptr;
        // Only the handle is copied under the lock, not the bytes, so a long decode does not hold
        // up other threads that need l1_.
        picture = record->picture;
        pictureTime = record->pictureTime;
    }
    // The stored bytes never change, so they are decoded outside the lock.
    mx::Image image;
    std::string error;
    if (!image.Decode(*picture, error)) {
        NetLog("stored picture of %zu bytes not decoded: %s", picture->size(), error.c_str());
        return nullptr;
    }
    // Stride times height, so any padding at the end of the rows is copied too; the caller has to
    // step by the stride, not by the pixel width.
    const std::size_t size =
        static_cast<std::size_t>(image.Stride()) * static_cast<std::size_t>(image.Height());
    mx_netctrl_block* block = NewBlock(size);
    if (block == nullptr)
        return nullptr;
    // Rows in memory order, the bottom row first, as the image keeps them.
    std::memcpy(block->data, image.Bits(), size);
    if (width != nullptr)
        *width = image.Width();
    if (height != nullptr)
        *height = image.Height();
    if (bitsPerPixel != nullptr)
        *bitsPerPixel = image.BitsPerPixel();
    WriteTime(time, pictureTime);
    return block;
}

// Hands out the picture's bytes as stored, without decoding them. The copy is made under l1_,
// because the record may be changed or removed once the lock is released.
mx_netctrl_block* CMXNetModule::GetImagePack(const char* peer, std::uint32_t* time) const {
    mx::CritSecLock guard(l1_);
    const PeerRecord* record = FindRecord(peer);
    if (record == nullptr || record->picture == nullptr)
        return nullptr;
    mx_netctrl_block* block = NewBlock(record->picture->size());
    if (block == nullptr)
        return nullptr;
    std::memcpy(block->data, record->picture->data(), record->picture->size());
    WriteTime(time, record->pictureTime);
    return block;
}

int CMXNetModule::GetState(const char* peer, double* first, double* second, std::uint32_t* time) const {
    // The state travels as the variable registered under the empty name.
    std::optional<int> id;
    {
        // l2_ is released before GetVar takes l1_, so this function never holds both locks and
        // sets no order between them.
        mx::CritSecLock guard(l2_);
        id = LookUpTag("");
    }
    // With no id for the empty name the answer depends on what was asked: 1 when second is wanted,
    // 2 when it is null. A known id without a stored value gives 1 in both cases.
    if (!id)
        return second != nullptr ? 1 : 2;
    tagMX_VAR value{};
    if (GetVar(peer, *id, &value, time) != 0)
        return 1;
    if (first != nullptr)
        *first = value.f1;
    if (second != nullptr)
        *second = value.f1;
    return 0;
}

#pragma once
// The driver bridge's calls as frames to and from the helper: its hello,
// which says which entry points its library has; each call's request,
// numbered; the replies handed to the calls that wait for them; the stop
// key, passed on at once. Nothing here reads, writes, waits or keeps time:
// the helper's supervision (bridge_client.h) moves the bytes.

#include "bridge_protocol.h"
#include "entry_shape.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class QEventLoop;

namespace board {

// A call sent and waiting for its reply.
struct PendingCall {
    uint32_t id = 0;
    bool answered = false;
    std::vector<uint8_t> reply;
    // What each parameter carries, for reading the reply back.
    std::array<Carried, kMaxParameters> carried{};
    // A wait in an event loop (a library dialog): the reply ends it.
    QEventLoop* loop = nullptr;
};

class BridgeChannel {
public:
    // A new helper: its stream from the start, nothing known of its library.
    void restart();
    void append(const uint8_t* bytes, std::size_t count);

    enum class Hello {
        Incomplete, // not all of it has come
        Loaded,     // the entry points its library has are known
        NotLoaded,  // the library did not load; `reason` says why
        Foreign,    // no hello of this bridge; `reason` says what is wrong
    };
    Hello takeHello(QString& reason);

    // Whether the library of the last hello has the entry point.
    bool has(Entry entry) const;

    // The request of a call, which waits for its reply from now on.
    std::vector<uint8_t> send(PendingCall& call, Entry entry, const CallArg* args);
    // The call waits no longer: a reply that comes for it later is dropped.
    void forget(PendingCall& call);
    const std::vector<PendingCall*>& waiting() const { return waiting_; }

    // Hands what has come to the calls waiting. What is wrong, when the
    // helper sent anything but replies to calls made, its signs of life and
    // the stop key, or a malformed frame.
    std::optional<QString> takeReplies();
    // Copies an answered call's reply into its arguments; false, and nothing
    // copied, when it does not fit the call.
    bool finish(const PendingCall& call, Entry entry, const CallArg* args, int32_t& result) const;

private:
    bridge::FrameStream stream_;
    std::array<bool, kEntryCount> found_{};
    uint32_t nextCall_ = 1;
    std::vector<PendingCall*> waiting_;
};

} // namespace board

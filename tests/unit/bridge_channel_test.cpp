// The driver bridge's calls as frames, without a helper: the hello decides
// what the library has; replies reach the call they answer, in any order,
// while a late reply, anything else the helper should not send and a
// malformed stream are told apart; the stop key runs the stop at once.

#include "board/bridge_channel.h"
#include "board/bridge_protocol.h"
#include "support/stop_gesture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using board::BridgeChannel;
using board::CallArg;
using board::Entry;
using board::PendingCall;
namespace bridge = board::bridge;

// Hands the whole vector to the channel in one append; tests that split a frame across appends
// call append directly.
void feed(BridgeChannel& channel, const std::vector<uint8_t>& bytes)
{
    channel.append(bytes.data(), bytes.size());
}

// Builds the hello of a helper whose library loaded, marking each entry in `found` by using its
// enum value as an index into hello.found; an empty list gives a loaded library that offers no
// entry point.
std::vector<uint8_t> loadedHello(std::initializer_list<Entry> found)
{
    bridge::Hello hello;
    hello.loaded = true;
    for (const Entry entry : found)
        hello.found[static_cast<size_t>(entry)] = true;
    return bridge::helloFrame(hello);
}

// What the helper answers to `request`: `result`, and `version` in the
// returned block of _ORBA_GetDLLVersion.
std::vector<uint8_t> replyTo(const std::vector<uint8_t>& request, int32_t result, int32_t version)
{
    // Parses the request back out of its own frame, so the reply is built from the call the
    // channel actually sent, with its id; anything but one whole request frame is reported as a
    // test failure.
    bridge::FrameStream stream;
    stream.append(request.data(), request.size());
    bridge::FrameType type{};
    std::vector<uint8_t> body;
    bridge::Request parsed;
    if (!stream.next(type, body) || type != bridge::FrameType::Request || !bridge::parseRequest(body, parsed))
        ADD_FAILURE() << "no request";
    // The version travels as the four raw bytes of the int32 in host order, as the first returned
    // block; every other slot of `now` stays null.
    uint8_t bytes[4];
    std::memcpy(bytes, &version, sizeof bytes);
    std::array<const uint8_t*, board::kMaxParameters> now{};
    now[0] = bytes;
    return bridge::replyFrame(parsed, result, now);
}

// A reply frame with only a call id and a result of 1 and no returned blocks, so the channel can
// route it by id alone; a _ORBA_GetDLLVersion call finds no block in it.
std::vector<uint8_t> replyWithCall(uint32_t call)
{
    bridge::FrameWriter frame(bridge::FrameType::Reply);
    frame.u32(call);
    frame.i32(1);
    return frame.finish();
}

// One _ORBA_GetDLLVersion call sent on a channel: its request, and the
// version the reply writes.
struct VersionCall {
    // Members initialise in declaration order, so version, args and call are ready before
    // request's initializer sends the call through them; moving `request` above them would send
    // uninitialised state.
    explicit VersionCall(BridgeChannel& channel, int32_t before = 0)
        : version(before), request(channel.send(call, Entry::_ORBA_GetDLLVersion, args))
    {
    }
    // Not copyable: the channel keeps the address of `call` (waiting() lists &c.call), and args
    // points at this object's own version, so a copy would leave both pointing into the original.
    VersionCall(const VersionCall&) = delete;
    VersionCall& operator=(const VersionCall&) = delete;
    // Copies the answered reply into `version` and `result`; it returns false, and copies nothing,
    // when the reply does not fit the call.
    bool finish(const BridgeChannel& channel, int32_t& result) const
    {
        return channel.finish(call, Entry::_ORBA_GetDLLVersion, args, result);
    }

    int32_t version;
    const CallArg args[1] = {&version};
    PendingCall call;
    std::vector<uint8_t> request;
};

TEST(BridgeChannelHello, TellsALoadedLibraryFromARefusalAndFromAStranger)
{
    const auto notLoaded = [] {
        bridge::Hello hello;
        hello.reason = "libORBA2.so: cannot open shared object file";
        return bridge::helloFrame(hello);
    }();
    // Four 0xFF length bytes and one more byte: a length no frame can have, so the stream is
    // malformed rather than waiting for the rest.
    const std::vector<uint8_t> brokenLength = {0xFF, 0xFF, 0xFF, 0xFF, 1};
    // A whole hello whose first 7 bytes make the "half a hello" case: too few to decide, so
    // takeHello answers Incomplete and leaves the reason empty.
    const std::vector<uint8_t> wholeHello = loadedHello({});
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        BridgeChannel::Hello expected;
        QString reason;
    } cases[] = {
        {"loaded", loadedHello({Entry::_ORBA_Connect}), BridgeChannel::Hello::Loaded, QString()},
        {"library refused", notLoaded, BridgeChannel::Hello::NotLoaded,
         QStringLiteral("libORBA2.so: cannot open shared object file")},
        {"a reply first", replyWithCall(1), BridgeChannel::Hello::Foreign,
         QStringLiteral("does not speak the driver bridge's protocol")},
        {"a broken stream", brokenLength, BridgeChannel::Hello::Foreign,
         QStringLiteral("does not speak the driver bridge's protocol")},
        {"half a hello", std::vector<uint8_t>(wholeHello.begin(), wholeHello.begin() + 7),
         BridgeChannel::Hello::Incomplete, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeChannel channel;
        feed(channel, c.bytes);
        QString reason;
        EXPECT_EQ(channel.takeHello(reason), c.expected);
        EXPECT_EQ(reason, c.reason);
        // Entries exist only after a Loaded hello, and only those it named: the loaded case names
        // _ORBA_Connect, and no case names _ORBA_Disconnect.
        EXPECT_EQ(channel.has(Entry::_ORBA_Connect), c.expected == BridgeChannel::Hello::Loaded);
        EXPECT_FALSE(channel.has(Entry::_ORBA_Disconnect));
    }
}

TEST(BridgeChannelHello, ARestartForgetsTheLastLibraryAndWaitsForTheRestOfAHello)
{
    BridgeChannel channel;
    feed(channel, loadedHello({Entry::_ORBA_Connect}));
    QString reason;
    ASSERT_EQ(channel.takeHello(reason), BridgeChannel::Hello::Loaded);

    // restart drops the previous hello's entry table, so _ORBA_Connect is gone before any new
    // hello has arrived.
    channel.restart();
    EXPECT_FALSE(channel.has(Entry::_ORBA_Connect));
    const std::vector<uint8_t> hello = loadedHello({Entry::_ORBA_Disconnect});
    // Only the first 5 bytes: the channel keeps the partial frame and joins it with what the next
    // append brings.
    channel.append(hello.data(), 5);
    EXPECT_EQ(channel.takeHello(reason), BridgeChannel::Hello::Incomplete);
    channel.append(hello.data() + 5, hello.size() - 5);
    EXPECT_EQ(channel.takeHello(reason), BridgeChannel::Hello::Loaded);
    EXPECT_TRUE(channel.has(Entry::_ORBA_Disconnect));
    EXPECT_FALSE(channel.has(Entry::_ORBA_Connect));
}

TEST(BridgeChannelCalls, RepliesReachTheirCallsInAnyOrderAndALateOneIsDropped)
{
    BridgeChannel channel;
    VersionCall a(channel);
    VersionCall b(channel);
    // Every send gets its own id, and the id is what lets a reply find its call whatever the
    // arrival order.
    ASSERT_NE(a.call.id, b.call.id);

    // b's reply, then an alive frame: neither is a fault, so takeReplies returns nullopt, its
    // value when nothing unexpected arrived.
    feed(channel, replyTo(b.request, 1, 0x0202));
    feed(channel, bridge::aliveFrame());
    EXPECT_EQ(channel.takeReplies(), std::nullopt);
    // b's reply has been applied by the time takeReplies returns, while a stays pending until its
    // own reply arrives.
    EXPECT_TRUE(b.call.answered);
    EXPECT_FALSE(a.call.answered);
    feed(channel, replyTo(a.request, 1, 0x0101));
    EXPECT_EQ(channel.takeReplies(), std::nullopt);
    ASSERT_TRUE(a.call.answered);

    int32_t result = 0;
    // finish copies the reply's block into the call's version; 0x0101 for a and 0x0202 for b show
    // that each reply reached the call it names, not the most recent one.
    ASSERT_TRUE(a.finish(channel, result));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(a.version, 0x0101);
    ASSERT_TRUE(b.finish(channel, result));
    EXPECT_EQ(b.version, 0x0202);

    // Given up, then answered: no fault, and no other call takes the reply.
    channel.forget(a.call);
    channel.forget(b.call);
    // c is sent after a and b were forgotten; after a's late reply, c is still unanswered and is
    // the only call waiting() lists.
    VersionCall c(channel);
    feed(channel, replyTo(a.request, 1, 0x0303));
    EXPECT_EQ(channel.takeReplies(), std::nullopt);
    EXPECT_FALSE(c.call.answered);
    EXPECT_EQ(channel.waiting(), std::vector<PendingCall*>{&c.call});
    // Every test forgets its calls before the VersionCall goes out of scope, because the channel
    // holds their addresses.
    channel.forget(c.call);
}

TEST(BridgeChannelCalls, AReplyThatDoesNotFitItsCallCopiesNothing)
{
    BridgeChannel channel;
    VersionCall call(channel, 7);
    // The reply of a call without its returned block.
    feed(channel, replyWithCall(call.call.id));
    // The id matches, so the reply is not a fault and the call counts as answered even though the
    // reply lacks the block the call expects.
    EXPECT_EQ(channel.takeReplies(), std::nullopt);
    ASSERT_TRUE(call.call.answered);
    int32_t result = 0;
    // finish refuses this reply, and version keeps the 7 it started with.
    EXPECT_FALSE(call.finish(channel, result));
    EXPECT_EQ(call.version, 7);
    channel.forget(call.call);
}

TEST(BridgeChannelCalls, WhatNoHelperShouldSendIsTold)
{
    // A request frame holding a single u32; requests only go from the channel to the helper, so
    // receiving one is a fault.
    const std::vector<uint8_t> request = [] {
        bridge::FrameWriter frame(bridge::FrameType::Request);
        frame.u32(1);
        return frame.finish();
    }();
    // Three kinds of unexpected frame share this text; only a bad length gets the malformed-frame
    // text.
    const QString noReply = QStringLiteral("it sent something that is no reply to a call");
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        QString fault;
    } cases[] = {
        {"a reply to a call never made", replyWithCall(2), noReply},
        {"a request", request, noReply},
        {"a second hello", loadedHello({}), noReply},
        {"a length no frame has", {0xFF, 0xFF, 0xFF, 0xFF, 3}, QStringLiteral("it sent a malformed frame")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeChannel channel;
        VersionCall call(channel);
        feed(channel, c.bytes);
        EXPECT_EQ(channel.takeReplies(), std::optional<QString>(c.fault));
        // A faulty frame answers no call, so the pending call stays unanswered.
        EXPECT_FALSE(call.call.answered);
        channel.forget(call.call);
    }
}

TEST(BridgeChannelCalls, TheStopKeyRunsTheStopBeforeTheRepliesAfterIt)
{
    BridgeChannel channel;
    VersionCall call(channel);
    // Starts true, so the check below passes only if the handler ran and saw the call still
    // unanswered.
    bool answeredAtStop = true;
    int stops = 0;
    support::setUserStop([&] {
        ++stops;
        answeredAtStop = call.call.answered;
    });
    // The stop key comes before the reply in the same stream; the handler must run exactly once,
    // and before the reply marks the call answered.
    feed(channel, bridge::stopKeyFrame());
    feed(channel, replyTo(call.request, 1, 5));
    EXPECT_EQ(channel.takeReplies(), std::nullopt);
    // Clears the handler before the locals its lambda captured by reference go out of scope.
    support::setUserStop(nullptr);
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(answeredAtStop);
    EXPECT_TRUE(call.call.answered);
    channel.forget(call.call);
}

} // namespace

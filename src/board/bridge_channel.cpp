#include "bridge_channel.h"

#include "support/stop_gesture.h"

#include <QEventLoop>

#include <algorithm>
#include <string>

namespace board {

void BridgeChannel::restart()
{
    stream_ = bridge::FrameStream();
    found_ = {};
}

void BridgeChannel::append(const uint8_t* bytes, std::size_t count)
{
    stream_.append(bytes, count);
}

BridgeChannel::Hello BridgeChannel::takeHello(QString& reason)
{
    const QString foreign = QStringLiteral("does not speak the driver bridge's protocol");
    bridge::FrameType type{};
    std::vector<uint8_t> body;
    if (!stream_.next(type, body)) {
        if (!stream_.broken())
            return Hello::Incomplete;
        reason = foreign;
        return Hello::Foreign;
    }
    bridge::Hello hello;
    std::string problem;
    if (type != bridge::FrameType::Hello || !bridge::parseHello(body, hello, problem)) {
        reason = problem.empty() ? foreign : QString::fromStdString(problem);
        return Hello::Foreign;
    }
    if (!hello.loaded) {
        reason = QString::fromStdString(hello.reason);
        return Hello::NotLoaded;
    }
    found_ = hello.found;
    return Hello::Loaded;
}

bool BridgeChannel::has(Entry entry) const
{
    return entry < Entry::Count && found_[static_cast<size_t>(entry)];
}

std::vector<uint8_t> BridgeChannel::send(PendingCall& call, Entry entry, const CallArg* args)
{
    call.id = nextCall_++;
    std::vector<uint8_t> request = bridge::requestFrame(call.id, entry, args, call.carried);
    waiting_.push_back(&call);
    return request;
}

void BridgeChannel::forget(PendingCall& call)
{
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &call));
}

std::optional<QString> BridgeChannel::takeReplies()
{
    bridge::FrameType type{};
    std::vector<uint8_t> body;
    while (stream_.next(type, body)) {
        if (type == bridge::FrameType::Alive)
            continue;
        // At once, even from inside a call's wait: no other call goes first.
        if (type == bridge::FrameType::StopKey) {
            support::requestUserStop();
            continue;
        }
        uint32_t id = 0;
        if (type != bridge::FrameType::Reply || !bridge::replyCall(body, id) || id >= nextCall_)
            return QStringLiteral("it sent something that is no reply to a call");
        // A reply to no call waiting is the late answer to one given up.
        const auto waiting =
            std::find_if(waiting_.begin(), waiting_.end(), [id](const PendingCall* call) { return call->id == id; });
        if (waiting == waiting_.end())
            continue;
        (*waiting)->reply = std::move(body);
        (*waiting)->answered = true;
        if ((*waiting)->loop != nullptr)
            (*waiting)->loop->quit();
    }
    if (stream_.broken())
        return QStringLiteral("it sent a malformed frame");
    return std::nullopt;
}

bool BridgeChannel::finish(const PendingCall& call, Entry entry, const CallArg* args, int32_t& result) const
{
    return bridge::applyReply(call.reply, call.id, entry, args, call.carried, result);
}

} // namespace board

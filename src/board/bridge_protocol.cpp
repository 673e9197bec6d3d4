/*
 * Encodes and decodes the bridge's frames. FrameWriter appends little-endian fields after a length
 * placeholder that finish() fills in. FrameReader reads one body, and a failure sticks.
 * FrameStream gathers read bytes and cuts whole frames out of them. The hello, request and reply
 * functions walk the same entry-shape table on both ends, so no frame carries parameter kinds. The
 * program builds a request and keeps `carried`, checks a reply's call with replyCall(), then lets
 * applyReply() copy the returned blocks back.
 */
#include "bridge_protocol.h"

#include <cstring>

namespace board::bridge {

namespace {

constexpr uint32_t kMagic = 0x42324F42; // "BO2B" in memory order

uint32_t readU32(const uint8_t* at)
{
    // Least significant byte first: 05 00 00 00 gives 5.
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

} // namespace

// ------------------------------------------------------------ frames

FrameWriter::FrameWriter(FrameType type)
{
    data_.reserve(64);
    // Four zero bytes hold the place of the length until finish().
    u32(0);
    u8(static_cast<uint8_t>(type));
}

void FrameWriter::u32(uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        data_.push_back(static_cast<uint8_t>(value >> shift));
}

void FrameWriter::bytes(const void* data, size_t count)
{
    const auto* from = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), from, from + count);
}

const std::vector<uint8_t>& FrameWriter::finish()
{
    // The length counts the type byte and the body but not itself: an Alive frame is 01 00 00 00
    // 04.
    const auto length = static_cast<uint32_t>(data_.size() - 4);
    for (int i = 0; i < 4; ++i)
        data_[i] = static_cast<uint8_t>(length >> (8 * i));
    return data_;
}

uint8_t FrameReader::u8()
{
    const uint8_t* at = bytes(1);
    return at != nullptr ? *at : 0;
}

uint32_t FrameReader::u32()
{
    const uint8_t* at = bytes(4);
    return at != nullptr ? readU32(at) : 0;
}

const uint8_t* FrameReader::bytes(size_t count)
{
    // Comparing count with what remains, not at_ + count with end_, keeps a huge count from
    // overflowing the pointer; once failed, every later read fails too.
    if (failed_ || count > static_cast<size_t>(end_ - at_)) {
        failed_ = true;
        return nullptr;
    }
    const uint8_t* start = at_;
    at_ += count;
    return start;
}

void FrameStream::append(const uint8_t* data, size_t count)
{
    // Bytes already cut into frames are dropped only here, so next() just advances start_.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
    pending_.insert(pending_.end(), data, data + count);
}

bool FrameStream::next(FrameType& type, std::vector<uint8_t>& body)
{
    if (broken_)
        return false;
    const size_t available = pending_.size() - start_;
    if (available < 4)
        return false;
    const uint32_t length = readU32(pending_.data() + start_);
    // No frame is shorter than its type byte, and after an impossible length the stream cannot
    // find the next frame, so it stays broken from then on.
    if (length < 1 || length > kMaxFrameBytes) {
        broken_ = true;
        return false;
    }
    // A partial frame waits for more: with a length of 10 and 6 bytes after the length field,
    // next() returns false and keeps them.
    if (available - 4 < length)
        return false;
    const uint8_t* frame = pending_.data() + start_ + 4;
    type = static_cast<FrameType>(frame[0]);
    body.assign(frame + 1, frame + length);
    start_ += 4 + length;
    return true;
}

// ------------------------------------------------------------ hello

std::vector<uint8_t> helloFrame(const Hello& hello)
{
    FrameWriter frame(FrameType::Hello);
    frame.u32(kMagic);
    frame.u32(tableSignature());
    frame.u8(hello.loaded ? 1 : 0);
    if (hello.loaded) {
        for (const bool found : hello.found)
            frame.u8(found ? 1 : 0);
    } else {
        // The reason has no length of its own: it runs to the end of the frame.
        frame.bytes(hello.reason.data(), hello.reason.size());
    }
    return frame.finish();
}

bool parseHello(const std::vector<uint8_t>& body, Hello& hello, std::string& error)
{
    FrameReader in(body.data(), body.size());
    // failed() catches a body shorter than four bytes, whose u32() returns 0.
    if (in.u32() != kMagic || in.failed()) {
        error = "it does not speak the driver bridge's protocol";
        return false;
    }
    if (in.u32() != tableSignature()) {
        error = "it was built from another list of entry points than this program";
        return false;
    }
    // Any byte other than 1 reads as not loaded; whatever follows is then taken as the reason,
    // possibly empty.
    hello.loaded = in.u8() == 1;
    if (!hello.loaded) {
        const size_t length = in.left();
        const uint8_t* text = in.bytes(length);
        hello.reason.assign(reinterpret_cast<const char*>(text), length);
        return true;
    }
    for (bool& found : hello.found)
        found = in.u8() == 1;
    // complete() rejects both a short list and trailing bytes.
    if (!in.complete()) {
        error = "its greeting is malformed";
        return false;
    }
    return true;
}

// ------------------------------------------------------------ calls

std::vector<uint8_t> requestFrame(uint32_t call, Entry entry, const CallArg* args,
                                  std::array<Carried, kMaxParameters>& carried)
{
    const EntryShape& shape = shapeOf(entry);
    FrameWriter frame(FrameType::Request);
    frame.u32(call);
    frame.u8(static_cast<uint8_t>(entry));
    for (int i = 0; i < shape.parameters; ++i) {
        // Reset for every parameter so that an integer or a null pointer carries nothing back;
        // applyReply() relies on that.
        carried[i] = {};
        if (shape.kinds[i] == Kind::Int) {
            frame.i32(args[i].integer);
            continue;
        }
        if (args[i].pointer == nullptr) {
            // A null pointer goes as flags 0 alone, with no size or bytes.
            frame.u8(0);
            continue;
        }
        carried[i] = carriedBy(shape, i, args);
        frame.u8(static_cast<uint8_t>(Present | (carried[i].returned ? Returned : 0)));
        frame.u32(carried[i].bytes);
        frame.bytes(args[i].pointer, carried[i].bytes);
    }
    return frame.finish();
}

bool parseRequest(const std::vector<uint8_t>& body, Request& request)
{
    FrameReader in(body.data(), body.size());
    request.call = in.u32();
    const uint8_t entry = in.u8();
    // The entry is checked against the table's size before shapeOf() uses it.
    if (in.failed() || entry >= kEntryCount)
        return false;
    request.entry = static_cast<Entry>(entry);
    const EntryShape& shape = shapeOf(request.entry);
    for (int i = 0; i < shape.parameters; ++i) {
        Request::Block& block = request.blocks[i];
        block = {};
        if (shape.kinds[i] == Kind::Int) {
            request.integers[i] = in.i32();
            continue;
        }
        const uint8_t flags = in.u8();
        block.present = (flags & Present) != 0;
        block.returned = (flags & Returned) != 0;
        if (!block.present)
            continue;
        block.size = in.u32();
        // The size is capped before the bytes are taken; the blocks point into `body`, which must
        // outlive the request.
        if (block.size > kMaxCarriedBytes)
            return false;
        block.bytes = in.bytes(block.size);
    }
    return in.complete();
}

std::vector<uint8_t> replyFrame(const Request& request, int32_t result,
                                const std::array<const uint8_t*, kMaxParameters>& now)
{
    FrameWriter frame(FrameType::Reply);
    frame.u32(request.call);
    frame.i32(result);
    // Returned blocks go without sizes: the program knows them from its own request.
    for (size_t i = 0; i < request.blocks.size(); ++i)
        if (request.blocks[i].present && request.blocks[i].returned)
            frame.bytes(now[i], request.blocks[i].size);
    return frame.finish();
}

bool replyCall(const std::vector<uint8_t>& body, uint32_t& call)
{
    FrameReader in(body.data(), body.size());
    // Only the call number is read, so a reply can be matched with its call before applyReply()
    // reads the rest.
    call = in.u32();
    return !in.failed();
}

bool applyReply(const std::vector<uint8_t>& body, uint32_t call, Entry entry, const CallArg* args,
                const std::array<Carried, kMaxParameters>& carried, int32_t& result)
{
    const EntryShape& shape = shapeOf(entry);
    FrameReader in(body.data(), body.size());
    if (in.u32() != call)
        return false;
    result = in.i32();
    size_t expected = 0;
    for (int i = 0; i < shape.parameters; ++i)
        if (args[i].pointer != nullptr && carried[i].returned)
            expected += carried[i].bytes;
    // The size must match exactly before anything is copied: two Returned blocks of 8 and 16 bytes
    // need exactly 24 bytes after the result.
    if (in.failed() || in.left() != expected)
        return false;
    for (int i = 0; i < shape.parameters; ++i) {
        if (args[i].pointer == nullptr || !carried[i].returned)
            continue;
        // The caller's block, written through the pointer it gave: the
        // library's own pointer would have been just as writable.
        std::memcpy(const_cast<void*>(args[i].pointer), in.bytes(carried[i].bytes), carried[i].bytes);
    }
    return true;
}

std::vector<uint8_t> aliveFrame()
{
    // The body is empty: the frame is only its length, 1, and the type byte.
    FrameWriter frame(FrameType::Alive);
    return frame.finish();
}

std::vector<uint8_t> stopKeyFrame()
{
    FrameWriter frame(FrameType::StopKey);
    return frame.finish();
}

} // namespace board::bridge

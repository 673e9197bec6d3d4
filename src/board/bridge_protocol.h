#pragma once
// The driver bridge's frames, between the program and its helper process
// (orba2-bridge) over the helper's standard input and output. Both ends run
// on little-endian x86, 32 or 64 bits: integers go as 32-bit little-endian.
//
// A frame is a u32 length (of what follows), a u8 type, then its body:
//   Hello    helper, once: u32 magic, u32 table signature, u8 loaded, then
//            one byte per entry point (1: the library has it), or, when the
//            library did not load, the reason as text.
//   Request  program: u32 call, u8 entry, then each parameter in order: an
//            integer as i32; a pointer as u8 flags (Present, Returned),
//            u32 n and the n bytes the library starts with.
//   Reply    helper: u32 call, i32 result, then the bytes of each pointer
//            the request marked Returned, in order, as the library left them.
//   Alive    helper, empty: sent while a call takes long, so that silence
//            means a hung helper.
//   StopKey  helper, empty: the user pressed Escape in one of its windows
//            (a library dialog), which in this program is the stop.
// Plain C++ (no Qt), built into the program and every build of the helper.

#include "entry_shape.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace board::bridge {

enum class FrameType : uint8_t { Hello = 1, Request = 2, Reply = 3, Alive = 4, StopKey = 5 };
enum PointerFlags : uint8_t { Present = 1, Returned = 2 };

// Far above any real frame: two pointers of kMaxCarriedBytes and the rest.
inline constexpr uint32_t kMaxFrameBytes = 2 * kMaxCarriedBytes + 1024;

// Builds one frame.
class FrameWriter {
public:
    explicit FrameWriter(FrameType type);
    void u8(uint8_t value) { data_.push_back(value); }
    void u32(uint32_t value);
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    void bytes(const void* data, size_t count);
    // The whole frame, its length filled in.
    const std::vector<uint8_t>& finish();

private:
    std::vector<uint8_t> data_;
};

// Reads the body of one frame; any read past its end fails the reader for
// good, and what it returns then is zero or null.
class FrameReader {
public:
    FrameReader(const uint8_t* body, size_t size) : at_(body), end_(body + size) {}
    uint8_t u8();
    uint32_t u32();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    const uint8_t* bytes(size_t count);
    size_t left() const { return failed_ ? 0 : static_cast<size_t>(end_ - at_); }
    bool failed() const { return failed_; }
    // True when every byte was read and none was missing.
    bool complete() const { return !failed_ && at_ == end_; }

private:
    const uint8_t* at_;
    const uint8_t* end_;
    bool failed_ = false;
};

// Cuts a byte stream into frames.
class FrameStream {
public:
    void append(const uint8_t* data, size_t count);
    // The next whole frame's type and body, if one has arrived. False also
    // when the stream is broken (a length no frame can have): see broken().
    bool next(FrameType& type, std::vector<uint8_t>& body);
    bool broken() const { return broken_; }

private:
    std::vector<uint8_t> pending_;
    size_t start_ = 0;
    bool broken_ = false;
};

// ------------------------------------------------------------ hello

struct Hello {
    bool loaded = false;
    std::array<bool, kEntryCount> found{};
    std::string reason; // why the library did not load
};

std::vector<uint8_t> helloFrame(const Hello& hello);
// False, with the reason in `error`, for a frame that is no hello of this
// program's bridge.
bool parseHello(const std::vector<uint8_t>& body, Hello& hello, std::string& error);

// ------------------------------------------------------------ calls

// The request for one call, as the table plans it; `carried` gets what each
// parameter carries (for reading the reply back).
std::vector<uint8_t> requestFrame(uint32_t call, Entry entry, const CallArg* args,
                                  std::array<Carried, kMaxParameters>& carried);

// A request as the helper reads it: integers, and the blocks of the pointer
// parameters, which point into the frame's body.
struct Request {
    uint32_t call = 0;
    Entry entry = Entry::Count;
    std::array<int32_t, kMaxParameters> integers{};
    struct Block {
        bool present = false;
        bool returned = false;
        const uint8_t* bytes = nullptr;
        uint32_t size = 0;
    };
    std::array<Block, kMaxParameters> blocks{};
};
// False for a request that does not match the table.
bool parseRequest(const std::vector<uint8_t>& body, Request& request);

// The reply: the result, and for every Returned block its bytes as they
// are now at `now[i]` (where the library had them).
std::vector<uint8_t> replyFrame(const Request& request, int32_t result,
                                const std::array<const uint8_t*, kMaxParameters>& now);

// Copies a reply into the caller's blocks. False (and nothing copied) when
// the reply is not the one of this call or does not hold what was asked.
bool applyReply(const std::vector<uint8_t>& body, uint32_t call, Entry entry, const CallArg* args,
                const std::array<Carried, kMaxParameters>& carried, int32_t& result);
// The call a reply answers, or false for a reply too short to say.
bool replyCall(const std::vector<uint8_t>& body, uint32_t& call);

std::vector<uint8_t> aliveFrame();
std::vector<uint8_t> stopKeyFrame();

} // namespace board::bridge

// The driver bridge's frames as each end reads them, from bytes that may be
// anything (a helper that is not one, a program gone wrong): never a crash,
// a request's blocks always inside its frame, and a reply either refused
// with the caller's buffer untouched or copied into exactly the bytes the
// call carries.

#include "board/bridge_protocol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace board;
using namespace board::bridge;

namespace {

void readAsHelper(const std::vector<uint8_t>& body)
{
    Request request;
    if (!parseRequest(body, request))
        return;
    for (const Request::Block& block : request.blocks) {
        if (!block.present)
            continue;
        if (block.bytes < body.data() || block.bytes + block.size > body.data() + body.size())
            std::abort();
    }
}

// A read of 20 EEPROM bytes into a 32-byte buffer: only the first 20 may change.
void readAsProgram(const std::vector<uint8_t>& body)
{
    uint8_t buffer[32];
    std::memset(buffer, 0x5A, sizeof buffer);
    const CallArg args[] = {CallArg(0), CallArg(20), CallArg(buffer), CallArg()};
    std::array<Carried, kMaxParameters> carried;
    requestFrame(7, Entry::_ORBA_ReadEEPROM, args, carried);
    int32_t result = 0;
    const bool applied = applyReply(body, 7, Entry::_ORBA_ReadEEPROM, args, carried, result);
    const auto untouched = [&](size_t from) {
        return std::all_of(buffer + from, std::end(buffer), [](uint8_t b) { return b == 0x5A; });
    };
    if (!untouched(applied ? 20 : 0))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // In two pieces, as a pipe may deliver them.
    FrameStream stream;
    stream.append(data, size / 2);
    FrameType type{};
    std::vector<uint8_t> body;
    for (int piece = 0; piece < 2; ++piece) {
        while (stream.next(type, body)) {
            Hello hello;
            std::string error;
            parseHello(body, hello, error);
            readAsHelper(body);
            readAsProgram(body);
        }
        stream.append(data + size / 2, size - size / 2);
    }
    return 0;
}

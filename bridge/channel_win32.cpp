/*
 * Windows end of the helper's pipes: takeStandardStreams keeps duplicates of the standard input
 * and output handles for the protocol, then sends the library's output to standard error and gives
 * it an empty input. readFromProgram and writeToProgram then work only on those duplicates.
 */
#include "channel.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <mutex>

namespace orba2_bridge {

namespace {

HANDLE fromProgram = INVALID_HANDLE_VALUE;
HANDLE toProgram = INVALID_HANDLE_VALUE;
std::mutex writing;

bool duplicate(HANDLE handle, HANDLE& copy)
{
    // The copies are not inheritable (FALSE), so a process the library starts does not get the
    // pipes.
    return DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) !=
           0;
}

} // namespace

bool takeStandardStreams(std::string& error)
{
    if (!duplicate(GetStdHandle(STD_INPUT_HANDLE), fromProgram) ||
        !duplicate(GetStdHandle(STD_OUTPUT_HANDLE), toProgram)) {
        error = "cannot duplicate the standard handles (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // The library writes through the C runtime or straight to the handle:
    // both now reach standard error, and standard input reads nothing.
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    _dup2(_fileno(stderr), _fileno(stdout));
    // If NUL cannot be opened, standard input stays as it was and the call still succeeds.
    if (std::FILE* empty = std::freopen("NUL", "r", stdin))
        SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(empty))));
    return true;
}

long readFromProgram(uint8_t* buffer, size_t capacity)
{
    DWORD got = 0;
    // Waits for data; any failure reads as 0, the same as the program closing its end, so this
    // never returns -1.
    if (!ReadFile(fromProgram, buffer, static_cast<DWORD>(capacity), &got, nullptr))
        return 0;
    return got;
}

bool writeToProgram(const std::vector<uint8_t>& frame)
{
    // The lock keeps frames written from different threads whole, not interleaved.
    const std::lock_guard<std::mutex> lock(writing);
    size_t done = 0;
    while (done < frame.size()) {
        DWORD written = 0;
        // A write of zero bytes counts as failure, so the loop cannot spin without progress.
        if (!WriteFile(toProgram, frame.data() + done, static_cast<DWORD>(frame.size() - done), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace orba2_bridge

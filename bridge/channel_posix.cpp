#include "channel.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/prctl.h>
#include <unistd.h>

namespace orba2_bridge {

namespace {

int fromProgram = -1;
int toProgram = -1;
std::mutex writing;

} // namespace

bool takeStandardStreams(std::string& error)
{
    // A program that is gone shows as a failed write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Nor does the helper outlive it, even held in a library call that
    // never returns, where nothing reads the end of its input.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    fromProgram = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    toProgram = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int empty = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fromProgram < 0 || toProgram < 0 || empty < 0 || dup2(empty, STDIN_FILENO) < 0 ||
        dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        error = std::strerror(errno);
        return false;
    }
    close(empty);
    return true;
}

int programInput()
{
    fcntl(fromProgram, F_SETFL, fcntl(fromProgram, F_GETFL) | O_NONBLOCK);
    return fromProgram;
}

long readFromProgram(uint8_t* buffer, size_t capacity)
{
    for (;;) {
        const ssize_t got = read(fromProgram, buffer, capacity);
        if (got >= 0)
            return got;
        if (errno == EAGAIN)
            return -1;
        if (errno != EINTR)
            return 0;
    }
}

bool writeToProgram(const std::vector<uint8_t>& frame)
{
    const std::lock_guard<std::mutex> lock(writing);
    size_t done = 0;
    while (done < frame.size()) {
        const ssize_t written = write(toProgram, frame.data() + done, frame.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

} // namespace orba2_bridge

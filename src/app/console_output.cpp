#include "console_output.h"

#include "bench_signals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace app {

namespace {

int standardOutputError = 0;

// What the ending of an interrupted run may still wait for its outputs, in all.
constexpr std::chrono::milliseconds kEndingWait(20);

// Whether fd takes bytes now or within what is left of the ending's wait.
bool readyWithinEndingWait(int fd)
{
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point deadline = Clock::now() + kEndingWait;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd waited{fd, POLLOUT, 0};
    return ::poll(&waited, 1, static_cast<int>(std::max<long long>(left.count(), 0))) > 0 &&
           (waited.revents & POLLOUT) != 0;
}

// Writes the bytes in full and returns how many went out; errno says why
// when not all did. After an interrupt it writes no more than a pipe takes
// without blocking, and only while the ending's wait lasts.
size_t writeAll(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const bool ending = wasInterrupted();
        if (ending && !readyWithinEndingWait(fd)) {
            errno = EINTR;
            return done;
        }
        const size_t wanted = ending ? std::min<size_t>(size - done, PIPE_BUF) : size - done;
        const ssize_t written = ::write(fd, data + done, wanted);
        if (written < 0) {
            if (errno == EINTR)
                continue; // interrupted: from now on, written the ending's way
            return done;
        }
        done += size_t(written);
    }
    return done;
}

ssize_t writeStandardOutput(void*, const char* data, size_t size)
{
    const size_t written = writeAll(STDOUT_FILENO, data, size);
    if (written < size && standardOutputError == 0 && !wasInterrupted())
        standardOutputError = errno;
    return ssize_t(written);
}

} // namespace

void takeOverStandardOutput()
{
    cookie_io_functions_t functions{};
    functions.write = writeStandardOutput;
    FILE* stream = ::fopencookie(nullptr, "w", functions);
    if (stream == nullptr)
        return; // the C library's own stream stays, as it was
    std::fflush(stdout);
    std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    // The C library lets its standard streams be replaced; print, io.write
    // and every printf follow.
    stdout = stream;
}

bool printText(const QByteArray& text)
{
    return std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size()) &&
           std::fflush(stdout) == 0;
}

QString standardOutputFailure()
{
    std::fflush(stdout);
    if (standardOutputError != 0)
        return QStringLiteral("standard output: %1").arg(QString::fromLocal8Bit(std::strerror(standardOutputError)));
    if (std::ferror(stdout) != 0 && !wasInterrupted())
        return QStringLiteral("standard output: write error");
    return {};
}

void diagnose(const QString& text)
{
    // What led to it comes first, even a line not ended yet.
    std::fflush(stdout);
    const QByteArray line = "orbalink-testcenter: " + text.toUtf8() + '\n';
    writeAll(STDERR_FILENO, line.constData(), size_t(line.size()));
}

} // namespace app

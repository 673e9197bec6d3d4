#include "input_file.h"

#include "exchange.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace support {

namespace {

InputFile failed(InputFile::Status status, int error = 0)
{
    InputFile input;
    input.status = status;
    if (error != 0)
        input.reason = QString::fromLocal8Bit(std::strerror(error));
    return input;
}

// Up to maxBytes + 1 bytes, so that a longer input is seen as such.
InputFile readAtMost(int fd, qint64 maxBytes, qint64 expected = 0)
{
    InputFile input;
    input.bytes.reserve(expected + 1);
    constexpr qint64 kChunk = 64 * 1024;
    for (;;) {
        // A bench's signal ends a long read at once, between two chunks.
        if (exchangesStoppedForGood())
            return failed(InputFile::Status::Interrupted);
        const qint64 before = input.bytes.size();
        const qint64 wanted = std::min(kChunk, maxBytes + 1 - before);
        input.bytes.resize(before + wanted);
        const ssize_t got = ::read(fd, input.bytes.data() + before, static_cast<size_t>(wanted));
        input.bytes.resize(before + std::max<ssize_t>(got, 0));
        if (got < 0)
            return failed(errno == EINTR ? InputFile::Status::Interrupted : InputFile::Status::Unreadable, errno);
        if (got == 0)
            return input;
        if (input.bytes.size() > maxBytes)
            return failed(InputFile::Status::TooLarge);
    }
}

} // namespace

bool isStandardStream(const QString& path)
{
    return path == QLatin1String("-");
}

InputFile readInputFile(const QString& path, qint64 maxBytes)
{
    if (isStandardStream(path))
        return readAtMost(STDIN_FILENO, maxBytes);
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(errno == ENOENT || errno == ENOTDIR ? InputFile::Status::Missing : InputFile::Status::Unreadable,
                      errno);
    struct stat status {};
    InputFile input;
    if (::fstat(fd, &status) != 0)
        input = failed(InputFile::Status::Unreadable, errno);
    else if (!S_ISREG(status.st_mode))
        input = failed(InputFile::Status::NotRegular);
    else if (status.st_size > maxBytes)
        input = failed(InputFile::Status::TooLarge);
    else
        input = readAtMost(fd, maxBytes, status.st_size);
    ::close(fd);
    return input;
}

} // namespace support

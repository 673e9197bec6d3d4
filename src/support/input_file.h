#pragma once
// Reading a file the user names as input (a script, a parameter file): a
// regular file, or standard input for "-". A device, a FIFO or a directory
// is refused rather than read (a read of /dev/zero never ends), and no more
// than the limit is ever read, from a file or from standard input.

#include <QByteArray>
#include <QString>

namespace support {

struct InputFile {
    enum class Status { Read, Missing, Unreadable, NotRegular, TooLarge, Interrupted };
    Status status = Status::Read;
    QByteArray bytes;
    QString reason; // Missing, Unreadable: the system's reason
};

// "-" stands for standard input.
bool isStandardStream(const QString& path);

// Interrupted: a signal came while standard input was waited for (the
// program's handlers do not restart such a read), or a bench's signal
// came during a long read.
InputFile readInputFile(const QString& path, qint64 maxBytes);

} // namespace support

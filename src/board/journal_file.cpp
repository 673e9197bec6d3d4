// The journal's file sink, and the journal written out whole.

#include "journal_file.h"

#include "call_journal.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

namespace board {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString JournalFile::open(const QString& path)
{
    // The old file is closed and its error dropped, so error() speaks of the new path only.
    close();
    error_.clear();
    path_ = path;
    // Appending keeps the lines already in the file.
    file_ = std::fopen(QFile::encodeName(path).constData(), "a");
    if (file_ == nullptr)
        return QStringLiteral("journal: cannot open %1: %2").arg(path, systemReason(errno));
    return {};
}

void JournalFile::close()
{
    if (file_ == nullptr)
        return;
    std::FILE* closing = std::exchange(file_, nullptr);
    // Only the first failure is kept as the reason.
    if (std::fclose(closing) != 0 && error_.isEmpty())
        fail(errno);
}

void JournalFile::fail(int error)
{
    error_ = QStringLiteral("journal: cannot write %1: %2").arg(path_, systemReason(error));
    if (file_ != nullptr)
        std::fclose(std::exchange(file_, nullptr));
}

bool JournalFile::write(const std::string& line)
{
    // Flushing each line reports a write failure at this line rather than later.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

QString CallJournal::openFile(const QString& path)
{
    if (QString error = file_.open(path); !error.isEmpty())
        return error;
    // Opening writes out every call already held; finish() then keeps the file current.
    nextToFile_ = first();
    writeFinishedToFile();
    return {};
}

void CallJournal::closeFile()
{
    file_.close();
}

// Lines go out in call order; one behind a call still running waits for it.
void CallJournal::writeFinishedToFile()
{
    for (; nextToFile_ < next_; ++nextToFile_) {
        if (!holds(nextToFile_))
            continue;
        // An unfinished call stops the loop, and the next finish() resumes from it.
        if (!isFinished(nextToFile_))
            break;
        std::string text = line(nextToFile_);
        text += '\n';
        // On failure nextToFile_ stays on this call, and the file is already closed.
        if (!file_.write(text))
            return;
    }
}

QString CallJournal::save(const QString& path) const
{
    std::FILE* out = std::fopen(QFile::encodeName(path).constData(), "w");
    if (out == nullptr)
        return systemReason(errno);
    // Unfinished calls are saved too, ending in "= ?".
    for (uint64_t call = first(); call < next_; ++call) {
        std::string text = line(call);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), out);
    }
    const bool failed = std::ferror(out) != 0;
    // errno is taken before fclose can change it.
    const int error = errno;
    if (std::fclose(out) != 0 || failed)
        return systemReason(failed ? error : errno);
    return {};
}

} // namespace board

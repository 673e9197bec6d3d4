#pragma once
// The file a journal writes its lines to as the calls happen. It is given up
// at its first failure: the lines after a gap would read as a complete
// record of the calls.

#include <QString>

#include <cstdio>
#include <string>

namespace board {

class JournalFile {
public:
    JournalFile() = default;
    ~JournalFile() { close(); }
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Closes the file open before, forgets its error and opens `path` for
    // appending. Returns an empty text, or why the file cannot be written.
    QString open(const QString& path);
    // Also reports, in error(), a failure to write the file's last lines.
    void close();
    bool isOpen() const { return file_ != nullptr; }
    // One line, its end included, written and flushed; false when the file
    // could not take it and is given up.
    bool write(const std::string& line);
    // Empty while every line reached the file; else why it was given up.
    const QString& error() const { return error_; }

private:
    void fail(int error);

    std::FILE* file_ = nullptr;
    QString path_;
    QString error_;
};

// Why a system call failed, in the user's language.
QString systemReason(int error);

} // namespace board

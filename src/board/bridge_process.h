#pragma once
// The driver bridge's helper process and the two streams to it (POSIX).

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace board {

class HelperProcess {
public:
    HelperProcess() = default;
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Starts `arguments` (the program first, found on PATH when it names no
    // directory) with its standard input and output on pipes and its
    // standard error shared. False, with the reason, when it cannot start.
    bool start(const QStringList& arguments, QString& error);
    bool isRunning() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // What to watch for replies (non-blocking).
    int replyDescriptor() const { return fromHelper_; }

    // Writes all of `bytes`, waiting while the helper's input is full, but
    // no longer than `limitMs` in all. False when the helper is gone or does
    // not read; a helper that is gone never raises SIGPIPE.
    bool write(const std::vector<uint8_t>& bytes, int limitMs);
    // Reads what has arrived, waiting up to `timeoutMs` for something: the
    // byte count, 0 when nothing came, -1 at the end of the stream.
    long read(uint8_t* buffer, size_t capacity, int timeoutMs);
    // True, with how it ended, once the process has ended by itself.
    bool hasEnded(QString& how);
    // Ends it: its input is closed, it gets `graceMs` to end by itself, then
    // it is killed. Returns how it ended.
    QString end(int graceMs);
    // Kills it at once; returns how it ended.
    QString kill();

private:
    QString reap(int status);
    void closePipes();

    pid_t pid_ = -1;
    int toHelper_ = -1;
    int fromHelper_ = -1;
};

} // namespace board

/*
 * Runs the helper with its standard input on a socket and its standard output on a pipe, both
 * non-blocking on the program's side, and moves bytes under time limits. start() fills the process
 * id and the two descriptors that write(), read(), end() and kill() share. reap() clears them once
 * the process is collected, so isRunning() turns false and the destructor does not kill again.
 */
#include "bridge_process.h"

#include "support/clock.h"

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace board {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString describeStatus(int status)
{
    if (WIFEXITED(status))
        return QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("killed by signal %1, %2")
            .arg(WTERMSIG(status))
            .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
    return QStringLiteral("wait status %1").arg(status);
}

int millisecondsSince(uint32_t start)
{
    // Unsigned subtraction keeps the difference right across a wrap of the counter: a start of
    // 4294967290 and a count of 6 give 12.
    return static_cast<int>(support::tickCount() - start);
}

} // namespace

HelperProcess::~HelperProcess()
{
    if (isRunning())
        kill();
}

bool HelperProcess::start(const QStringList& arguments, QString& error)
{
    // The helper's input is a socket: a write to a helper that is gone then
    // fails without raising SIGPIPE, which would end the program.
    int input[2];
    int output[2];
    // With close-on-exec, the helper keeps only the two ends dup2 puts on its standard input and
    // output, since the copy dup2 makes does not carry that flag.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        error = systemReason(errno);
        return false;
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        error = systemReason(errno);
        ::close(input[0]);
        ::close(input[1]);
        return false;
    }
    // The byte arrays own the text argv points into, so they must live until posix_spawnp returns.
    std::vector<QByteArray> words;
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    // The child's ends, closed just above, must not stay open here: read() sees end of stream only
    // when no writer remains.
    if (failed != 0) {
        // posix_spawnp returns its error number rather than setting errno.
        error = systemReason(failed);
        ::close(input[1]);
        ::close(output[0]);
        return false;
    }
    pid_ = pid;
    toHelper_ = input[1];
    fromHelper_ = output[0];
    // Non-blocking lets write() meet a full socket as EAGAIN and wait under its own limit, and
    // keeps read() from blocking after poll.
    fcntl(toHelper_, F_SETFL, fcntl(toHelper_, F_GETFL) | O_NONBLOCK);
    fcntl(fromHelper_, F_SETFL, fcntl(fromHelper_, F_GETFL) | O_NONBLOCK);
    return true;
}

bool HelperProcess::write(const std::vector<uint8_t>& bytes, int limitMs)
{
    if (toHelper_ < 0)
        return false;
    const uint32_t start = support::tickCount();
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t written = ::send(toHelper_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written > 0) {
            done += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN) {
            pollfd room = {toHelper_, POLLOUT, 0};
            // Waits only for what remains of the limit: with a 1000 ms limit and 400 ms spent,
            // poll waits up to 600 ms; once the limit is spent, a full socket ends the write with
            // false.
            if (::poll(&room, 1, std::max(0, limitMs - millisecondsSince(start))) > 0 ||
                millisecondsSince(start) < limitMs)
                continue;
            return false;
        }
        return false;
    }
    return true;
}

long HelperProcess::read(uint8_t* buffer, size_t capacity, int timeoutMs)
{
    if (fromHelper_ < 0)
        return -1;
    pollfd ready = {fromHelper_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, timeoutMs);
    if (polled == 0 || (polled < 0 && errno == EINTR))
        return 0;
    const ssize_t got = ::read(fromHelper_, buffer, capacity);
    if (got > 0)
        return got;
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    // read() returning 0 is the end of the stream, and any other error is treated the same way.
    return -1;
}

bool HelperProcess::hasEnded(QString& how)
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    // WNOHANG gives 0 while the process runs; an error from waitpid also reads as not ended.
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    how = reap(status);
    return true;
}

QString HelperProcess::end(int graceMs)
{
    if (pid_ <= 0)
        return {};
    // Its end of input tells it the program is done.
    ::close(toHelper_);
    toHelper_ = -1;
    const uint32_t start = support::tickCount();
    QString how;
    // Checks every 5 ms so an end is seen soon after it happens; past graceMs it falls to kill().
    while (millisecondsSince(start) < graceMs) {
        if (hasEnded(how))
            return how;
        support::sleepMs(5);
    }
    return kill();
}

QString HelperProcess::kill()
{
    if (pid_ <= 0)
        return {};
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Blocks until the killed process is collected, retrying when a signal interrupts the wait.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return reap(status);
}

QString HelperProcess::reap(int status)
{
    pid_ = -1;
    closePipes();
    return describeStatus(status);
}

void HelperProcess::closePipes()
{
    if (toHelper_ >= 0)
        ::close(toHelper_);
    if (fromHelper_ >= 0)
        ::close(fromHelper_);
    toHelper_ = fromHelper_ = -1;
}

} // namespace board

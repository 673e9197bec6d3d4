#include "board_claim.h"

#include "driver_binding.h"
#include "driver_choice.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace board {

namespace {

int claimFd = -1;
QString claimedName;

// The real path of a file that may not exist yet: its real directory and name.
QString realPath(const QString& path)
{
    const QFileInfo info(path);
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    const QString directory = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (directory.isEmpty() ? info.absolutePath() : directory) + QLatin1Char('/') + info.fileName();
}

// "1234 (orbalink-testcenter --board-info)": this process, as a holder is named.
QByteArray thisProcess()
{
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    QByteArray command;
    if (cmdline.open(QIODevice::ReadOnly))
        command = cmdline.readAll();
    while (command.endsWith('\0'))
        command.chop(1);
    command.replace('\0', ' ');
    command.replace('\n', ' ');
    return QByteArray::number(qint64(::getpid())) + " (" + command + ")";
}

// Who holds the lock: its holder writes itself in just after taking it.
QString holderOf(int fd)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        char text[4096];
        const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
        if (got > 0) {
            QByteArray line(text, got);
            line = line.left(line.indexOf('\n')).trimmed();
            if (!line.isEmpty())
                return QStringLiteral("pid ") + QString::fromLocal8Bit(line);
        }
        QThread::msleep(10);
    }
    return {};
}

} // namespace

QString boundBoardName()
{
    if (!isDriverLibraryLoaded() || !driverChoice().bridge.isEmpty())
        return {};
    // The virtual board says which board it plays through its control interface.
    using StoreFile = size_t (*)(char*, size_t);
    if (const auto storeFile = reinterpret_cast<StoreFile>(resolveInBoundLibrary("orba2sim_store_file"))) {
        QByteArray path(int(storeFile(nullptr, 0)), '\0');
        if (path.isEmpty())
            return {};
        storeFile(path.data(), size_t(path.size()) + 1);
        return QStringLiteral("virtual board ") + realPath(QFile::decodeName(path));
    }
    Dl_info info{};
    void* entry = resolveInBoundLibrary("_ORBA_Connect");
    if (entry == nullptr || ::dladdr(entry, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return QStringLiteral("library ") + realPath(QFile::decodeName(info.dli_fname));
}

QString claimFileOf(const QString& boardName)
{
    const QByteArray hash = QCryptographicHash::hash(boardName.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
    return QDir::tempPath() + QStringLiteral("/orbalink-testcenter-board-%1.lock").arg(QLatin1String(hash));
}

std::optional<QString> claimBoard()
{
    const QString name = boundBoardName();
    if (name.isEmpty() || (claimFd >= 0 && name == claimedName))
        return std::nullopt;
    releaseBoardClaim();
    const QByteArray lockPath = QFile::encodeName(claimFileOf(name));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    // No place for the lock (a read-only temporary directory): the board is
    // not refused for it.
    if (fd < 0)
        return std::nullopt;
    // Another user's program claims the same board through the same file.
    ::fchmod(fd, 0666);
    int locked = -1;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool taken = errno == EWOULDBLOCK;
        const QString holder = taken ? holderOf(fd) : QString();
        ::close(fd);
        if (!taken)
            return std::nullopt;
        return holder;
    }
    const QByteArray self = thisProcess() + '\n';
    if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
        const ssize_t written = ::pwrite(fd, self.constData(), size_t(self.size()), 0);
    claimFd = fd;
    claimedName = name;
    return std::nullopt;
}

void releaseBoardClaim()
{
    if (claimFd < 0)
        return;
    ::close(claimFd);
    claimFd = -1;
    claimedName.clear();
}

} // namespace board

/*
 * Turns a RunRecord into one compact JSON line and appends it to the --report file.
 * ReportFile::open goes through openOutput when the run starts, so a report that cannot be opened
 * is known before the board is used. recordLine builds the line once the run ends, and
 * ReportFile::append writes it with a single write call.
 */
#include "run_record.h"

#include "command_line.h"
#include "exit_status.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

// Null when no board answered. Otherwise one key per information field, named by
// boardInformationFieldName, plus serial_number.
QJsonValue boardJson(const std::optional<board::BoardInformation>& information)
{
    if (!information)
        return QJsonValue::Null;
    QJsonObject fields;
    for (int field = 0; field < board::kBoardInformationFields; ++field)
        fields.insert(QLatin1String(board::boardInformationFieldName(field)), information->fields[field]);
    fields.insert(QStringLiteral("serial_number"), information->serialNumber);
    return fields;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Null unless the link was lost. The time goes out in UTC with milliseconds, next to the
// milliseconds since the run started.
QJsonValue lostBoardJson(const std::optional<LostBoard>& lost)
{
    if (!lost)
        return QJsonValue::Null;
    return QJsonObject{
        {QStringLiteral("at"), lost->at.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("after_ms"), lost->afterMs},
        {QStringLiteral("first_failed_call"), lost->firstFailedCall},
    };
}

} // namespace

QByteArray recordLine(const RunRecord& record)
{
    QJsonArray boxes;
    for (const BoxLine& box : record.boxes)
        boxes.append(QJsonObject{{QStringLiteral("caption"), box.caption}, {QStringLiteral("text"), box.text}});
    // An empty first_refused_call or held_call becomes JSON null, not an empty string.
    const QJsonObject object{
        {QStringLiteral("version"), programVersion()},
        {QStringLiteral("start"), record.start.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("duration_ms"), record.durationMs},
        {QStringLiteral("host"), QSysInfo::machineHostName()},
        {QStringLiteral("command"), record.command},
        {QStringLiteral("arguments"), QJsonArray::fromStringList(record.arguments)},
        {QStringLiteral("board"), boardJson(record.board)},
        {QStringLiteral("exit_status"), record.exitStatus},
        {QStringLiteral("exit_meaning"), exitMeaning(record.exitStatus)},
        {QStringLiteral("boxes"), boxes},
        {QStringLiteral("driver_calls"), qint64(record.driverCalls)},
        {QStringLiteral("failed_driver_calls"), qint64(record.failedDriverCalls)},
        {QStringLiteral("refused_calls"), record.refusedCalls},
        {QStringLiteral("first_refused_call"),
         record.firstRefusedCall.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(record.firstRefusedCall)},
        {QStringLiteral("returned"), QJsonArray::fromVariantList(record.returned)},
        {QStringLiteral("board_lost"), lostBoardJson(record.boardLost)},
        {QStringLiteral("stopped_at_end"), record.stoppedAtEnd},
        {QStringLiteral("held_call"),
         record.heldCall.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(record.heldCall)},
    };
    // Compact output escapes any newline inside strings, so the appended '\n' is the record's only
    // line end.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

ReportFile::~ReportFile()
{
    // Only an opened descriptor is closed; a failed open left fd_ at -1.
    if (fd_ >= 0)
        ::close(fd_);
}

QString ReportFile::open(const QString& path, bool& interrupted)
{
    path_ = path;
    interrupted = false;
    QString why;
    // O_APPEND keeps what the file already holds and places each write at its current end; O_CREAT
    // makes a missing file.
    fd_ = openOutput(path, O_APPEND | O_CREAT, why, interrupted);
    if (fd_ < 0)
        return QStringLiteral("report: cannot open %1: %2").arg(path, why);
    return {};
}

int openOutput(const QString& path, int flags, QString& why, bool& interrupted)
{
    // Not blocking: a FIFO without a reader would hold the run in open().
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | flags, 0666);
    if (fd < 0) {
        // interrupted is only set on failure here; open() resets it to false first.
        interrupted = errno == EINTR;
        // Opening a FIFO write-only and non-blocking fails with ENXIO when nothing has it open for
        // reading.
        why = errno == ENXIO ? QStringLiteral("no process reads this FIFO") : systemReason(errno);
        return -1;
    }
    // Writes then wait for a slow reader, as to any file.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

QString ReportFile::append(const QByteArray& line)
{
    // With fd_ still -1 the write fails, and the message carries errno's reason.
    const ssize_t written = ::write(fd_, line.constData(), size_t(line.size()));
    // A result of -1 never equals a size, so it takes the error path below; 40 of 120 bytes gives
    // "only 40 of 120 bytes written".
    if (written == line.size())
        return {};
    // A short write leaves part of a record: say so rather than retry and split it.
    return QStringLiteral("report: cannot write %1: %2")
        .arg(path_, written < 0 ? systemReason(errno)
                                : QStringLiteral("only %1 of %2 bytes written").arg(written).arg(line.size()));
}

} // namespace app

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

} // namespace

QByteArray recordLine(const RunRecord& record)
{
    QJsonArray boxes;
    for (const BoxLine& box : record.boxes)
        boxes.append(QJsonObject{{QStringLiteral("caption"), box.caption}, {QStringLiteral("text"), box.text}});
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
        {QStringLiteral("returned"), QJsonArray::fromVariantList(record.returned)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

ReportFile::~ReportFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString ReportFile::open(const QString& path)
{
    path_ = path;
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return QStringLiteral("report: cannot open %1: %2").arg(path, systemReason(errno));
    return {};
}

QString ReportFile::append(const QByteArray& line)
{
    const ssize_t written = ::write(fd_, line.constData(), size_t(line.size()));
    if (written == line.size())
        return {};
    // A short write leaves part of a record: say so rather than retry and split it.
    return QStringLiteral("report: cannot write %1: %2")
        .arg(path_, written < 0 ? systemReason(errno) : QStringLiteral("only %1 of %2 bytes written").arg(written).arg(line.size()));
}

} // namespace app

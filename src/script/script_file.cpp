#include "script_file.h"

namespace script {

support::InputFile readScriptFile(const QString& path)
{
    return support::readInputFile(path, kMaxScriptBytes);
}

QString refusalOf(const support::InputFile& input, const QString& path)
{
    using Status = support::InputFile::Status;
    switch (input.status) {
    case Status::Read:
        return {};
    case Status::Missing:
        return QStringLiteral("%1: no such file").arg(path);
    case Status::Unreadable:
        return QStringLiteral("cannot read %1: %2").arg(path, input.reason);
    case Status::NotRegular:
        return QStringLiteral("%1 is not a regular file").arg(path);
    case Status::TooLarge:
        return QStringLiteral("%1 is larger than %2 MiB: not a script").arg(path).arg(kMaxScriptBytes / (1024 * 1024));
    case Status::Interrupted:
        return QStringLiteral("reading %1 was interrupted").arg(path);
    }
    return {};
}

} // namespace script

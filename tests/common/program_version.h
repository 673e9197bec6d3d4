#pragma once
// The version the program shows for itself: the project's version, with
// its missing parts as 0 (four in all).

#include <QString>
#include <QStringList>

namespace testing_common {

inline QString expectedProgramVersion()
{
    QStringList parts = QStringLiteral(OTC_PROJECT_VERSION).split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    return parts.join(QLatin1Char('.'));
}

} // namespace testing_common

/*
 * Sets the C library's numeric format to "C" and the name Qt reports.
 */
#include "application_setup.h"

#include <QCoreApplication>

#include <clocale>

namespace app {

void setUpApplication()
{
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QStringLiteral("TALVENOR ORBADrive"));
}

} // namespace app

#include "console_messages.h"

#include "support/message_service.h"

#include <QRegularExpression>

#include <cstdio>

namespace app {

QString consoleMessageLine(const QString& text, const QString& caption)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression closingLineEnds(QStringLiteral("[\r\n]+$"));
    QString body = text;
    body.remove(closingLineEnds);
    body.replace(lineEnd, QStringLiteral(" "));
    return QStringLiteral("[%1] %2").arg(caption, body);
}

void installConsoleMessages()
{
    support::setMessageHandler([](const QString& text, const QString& caption, support::MessageButtons buttons,
                                  support::MessageIcon) {
        const QByteArray line = consoleMessageLine(text, caption).toUtf8() + '\n';
        // The same stream as a script's print, so the two keep their order.
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
        std::fflush(stdout);
        return buttons == support::MessageButtons::YesNo ? support::MessageAnswer::No : support::MessageAnswer::Ok;
    });
}

} // namespace app

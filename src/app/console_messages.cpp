/*
 * Replaces the message service's handler so that each box becomes one line on standard output, is
 * passed on to the caller's observer, and is answered at once without a user.
 */
#include "console_messages.h"

#include "console_output.h"

#include "support/message_service.h"

#include <QRegularExpression>

namespace app {

QString consoleMessageText(const QString& text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression closingLineEnds(QStringLiteral("[\r\n]+$"));
    QString body = text;
    // Closing line ends go first, so "done\n" becomes "done", not "done "; an inner CR LF counts
    // as one end, so "a\r\nb" gives "a b".
    body.remove(closingLineEnds);
    body.replace(lineEnd, QStringLiteral(" "));
    return body;
}

QString consoleMessageLine(const QString& text, const QString& caption)
{
    return QStringLiteral("[%1] %2").arg(caption, consoleMessageText(text));
}

void installConsoleMessages(BoxSeen seen)
{
    support::setMessageHandler([seen = std::move(seen)](const QString& text, const QString& caption,
                                                        support::MessageButtons buttons, support::MessageIcon) {
        // The same stream as a script's print, so the two keep their order.
        printText(consoleMessageLine(text, caption).toUtf8() + '\n');
        seen(caption, consoleMessageText(text));
        // Only a Yes/No box gets No; every other button set gets Ok.
        return buttons == support::MessageButtons::YesNo ? support::MessageAnswer::No : support::MessageAnswer::Ok;
    });
}

} // namespace app

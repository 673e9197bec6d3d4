#include "message_service.h"

#include <cstdio>
#include <utility>

namespace support {

namespace {

MessageAnswer printToStderr(const QString& text, const QString& caption, MessageButtons buttons,
                            MessageIcon)
{
    std::fprintf(stderr, "[%s] %s\n", qPrintable(caption), qPrintable(text.trimmed()));
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

MessageHandler& currentHandler()
{
    static MessageHandler handler = printToStderr;
    return handler;
}

} // namespace

MessageAnswer showMessage(const QString& text, const QString& caption, MessageButtons buttons,
                          MessageIcon icon)
{
    // A copy, so a handler may replace itself while its box is open.
    const MessageHandler handler = currentHandler();
    return handler(text, caption, buttons, icon);
}

MessageHandler setMessageHandler(MessageHandler handler)
{
    if (!handler)
        handler = printToStderr;
    return std::exchange(currentHandler(), std::move(handler));
}

} // namespace support

#include "message_service.h"

#include "ending.h"
#include "observer_list.h"

#include <cstdio>
#include <utility>

namespace support {

namespace {

MessageAnswer printToStderr(const QString& text, const QString& caption, MessageButtons buttons, MessageIcon)
{
    std::fprintf(stderr, "[%s] %s\n", qPrintable(caption), qPrintable(text.trimmed()));
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

MessageHandler& currentHandler()
{
    static MessageHandler handler = printToStderr;
    return handler;
}

MessageDismisser& currentDismisser()
{
    static MessageDismisser dismisser;
    return dismisser;
}

ObserverList& boxObservers()
{
    static ObserverList list;
    return list;
}

int openCount = 0;

MessageAnswer defaultAnswer(MessageButtons buttons)
{
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

} // namespace

MessageAnswer showMessage(const QString& text, const QString& caption, MessageButtons buttons, MessageIcon icon)
{
    if (isEnding())
        return defaultAnswer(buttons);
    boxObservers().notify();
    // A copy, so a handler may replace itself while its box is open.
    const MessageHandler handler = currentHandler();
    ++openCount;
    const MessageAnswer answer = handler(text, caption, buttons, icon);
    --openCount;
    return answer;
}

MessageHandler setMessageHandler(MessageHandler handler)
{
    if (!handler)
        handler = printToStderr;
    return std::exchange(currentHandler(), std::move(handler));
}

int addBoxObserver(std::function<void()> observer)
{
    return boxObservers().add(std::move(observer));
}

void removeBoxObserver(int id)
{
    boxObservers().remove(id);
}

int openMessageCount()
{
    return openCount;
}

void dismissMessagesAbove(int count)
{
    if (openCount > count && currentDismisser())
        currentDismisser()(count);
}

MessageDismisser setMessageDismisser(MessageDismisser dismisser)
{
    return std::exchange(currentDismisser(), std::move(dismisser));
}

} // namespace support

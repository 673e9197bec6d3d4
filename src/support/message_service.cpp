#include "message_service.h"

#include <cstdio>
#include <map>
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

MessageDismisser& currentDismisser()
{
    static MessageDismisser dismisser;
    return dismisser;
}

std::map<int, std::function<void()>>& observers()
{
    static std::map<int, std::function<void()>> list;
    return list;
}

int openCount = 0;
bool ending = false;

MessageAnswer defaultAnswer(MessageButtons buttons)
{
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

} // namespace

MessageAnswer showMessage(const QString& text, const QString& caption, MessageButtons buttons,
                          MessageIcon icon)
{
    if (ending)
        return defaultAnswer(buttons);
    // A copy: an observer may remove itself or another one.
    const auto toNotify = observers();
    for (const auto& [id, observer] : toNotify) {
        if (observers().count(id) != 0)
            observer();
    }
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
    static int nextId = 0;
    observers().emplace(++nextId, std::move(observer));
    return nextId;
}

void removeBoxObserver(int id)
{
    observers().erase(id);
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

void setEnding(bool value)
{
    ending = value;
}

bool isEnding()
{
    return ending;
}

} // namespace support

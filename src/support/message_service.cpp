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

// Callbacks by id; one may remove itself or another while they are called.
class ObserverList {
public:
    int add(std::function<void()> observer)
    {
        observers_.emplace(++lastId_, std::move(observer));
        return lastId_;
    }
    void remove(int id) { observers_.erase(id); }
    void notify()
    {
        const auto toNotify = observers_;
        for (const auto& [id, observer] : toNotify) {
            if (observers_.count(id) != 0)
                observer();
        }
    }

private:
    std::map<int, std::function<void()>> observers_;
    int lastId_ = 0;
};

ObserverList& boxObservers()
{
    static ObserverList list;
    return list;
}

ObserverList& endingObservers()
{
    static ObserverList list;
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

void setEnding(bool value)
{
    const bool starts = value && !ending;
    ending = value;
    if (starts)
        endingObservers().notify();
}

int addEndingObserver(std::function<void()> observer)
{
    return endingObservers().add(std::move(observer));
}

void removeEndingObserver(int id)
{
    endingObservers().remove(id);
}

bool isEnding()
{
    return ending;
}

namespace {

ProgramEndRequester& currentEndRequester()
{
    static ProgramEndRequester requester;
    return requester;
}

} // namespace

void requestProgramEnd(int status)
{
    if (currentEndRequester())
        currentEndRequester()(status);
}

ProgramEndRequester setProgramEndRequester(ProgramEndRequester requester)
{
    return std::exchange(currentEndRequester(), std::move(requester));
}

} // namespace support

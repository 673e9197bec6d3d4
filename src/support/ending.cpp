#include "ending.h"

#include "observer_list.h"

#include <utility>

namespace support {

namespace {

bool ending = false;

ObserverList& endingObservers()
{
    static ObserverList list;
    return list;
}

ProgramEndRequester& currentEndRequester()
{
    static ProgramEndRequester requester;
    return requester;
}

} // namespace

void setEnding(bool value)
{
    const bool starts = value && !ending;
    ending = value;
    if (starts)
        endingObservers().notify();
}

bool isEnding()
{
    return ending;
}

int addEndingObserver(std::function<void()> observer)
{
    return endingObservers().add(std::move(observer));
}

void removeEndingObserver(int id)
{
    endingObservers().remove(id);
}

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

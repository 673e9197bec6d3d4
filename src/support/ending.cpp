#include "ending.h"

#include "observer_list.h"

#include <atomic>
#include <utility>

namespace support {

namespace {

// Read by the threads that end a held program.
std::atomic<bool> ending{false};
std::atomic<int> status{0};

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

void setEndingStatus(int value)
{
    status = value;
}

int endingStatus()
{
    return status;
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

#include "long_run.h"

#include <QCoreApplication>

namespace support {

namespace {

LongRunKeeper* keeper = nullptr;
int depth = 0;

} // namespace

void setLongRunKeeper(LongRunKeeper* replacement)
{
    keeper = replacement;
}

LongRun::LongRun()
{
    if (depth++ == 0 && keeper != nullptr)
        keeper->begin();
}

LongRun::~LongRun()
{
    if (--depth == 0 && keeper != nullptr)
        keeper->end();
}

void keepLongRunAlive()
{
    if (keeper != nullptr)
        keeper->pump();
    else
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void takeWaitingInput()
{
    if (keeper != nullptr)
        keeper->pumpInput();
}

} // namespace support

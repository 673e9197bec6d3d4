#include "exchange.h"

#include "clock.h"
#include "ending.h"

#include <csignal>
#include <cstdio>

namespace support {

namespace {

// Ticks and painting get a turn this often: a progress bar moves smoothly,
// and it costs nothing measurable. The user's input (the stop) gets one
// before every call.
constexpr uint32_t kPumpEveryMs = 10;

volatile std::sig_atomic_t stopsAsked = 0;
volatile std::sig_atomic_t stoppedForGood = 0;

} // namespace

Exchange::Exchange(const char* what, int total, const char* unit)
    : what_(what), unit_(unit), total_(total), stopsAtStart_(stopsAsked), lastPump_(tickCount())
{
}

Exchange::~Exchange()
{
    // A bench run's own report says what a signal left undone.
    if (byProgramEnd_ && stoppedForGood == 0)
        std::fprintf(stderr, "%s interrupted after %d of %d %s\n", what_, done_, total_, unit_);
}

bool Exchange::next()
{
    if (interrupted_)
        return false;
    const uint32_t now = tickCount();
    if (now - lastPump_ >= kPumpEveryMs) {
        keepLongRunAlive();
        lastPump_ = tickCount();
    } else {
        // A stop waiting goes before the next call, however slow the link.
        takeWaitingInput();
    }
    if (isEnding() || stoppedForGood != 0)
        byProgramEnd_ = true;
    else if (stopsAsked == stopsAtStart_)
        return true;
    interrupted_ = true;
    return false;
}

void stopExchanges()
{
    stopsAsked = stopsAsked + 1;
}

void stopExchangesForGood()
{
    stoppedForGood = 1;
}

bool exchangesStoppedForGood()
{
    return stoppedForGood != 0;
}

QString interruptionText(const Exchange& exchange, const QString& what, const QString& counted)
{
    return QStringLiteral("%1 par « Stop & Lock » : %2 %3 sur %4.")
        .arg(what)
        .arg(exchange.done())
        .arg(counted)
        .arg(exchange.total());
}

} // namespace support

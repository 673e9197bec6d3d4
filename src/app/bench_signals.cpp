#include "bench_signals.h"

#include "script/interpreter.h"
#include "support/exchange.h"

#include <csignal>

namespace app {

namespace {

volatile std::sig_atomic_t interrupted = 0;
script::Interpreter* volatile runningInterpreter = nullptr;

void onInterrupt(int)
{
    // Either signal, once more, ends the program outright: the board may
    // hang in a call the run waits for.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    interrupted = 1;
    support::stopExchangesForGood();
    if (script::Interpreter* interpreter = runningInterpreter)
        interpreter->requestStop();
}

void onBrokenPipe(int) {}

} // namespace

void catchBenchSignals()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked read or write returns, and the run ends.
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A handler rather than SIG_IGN, which programs started from a script would inherit.
    struct sigaction pipe = {};
    pipe.sa_handler = onBrokenPipe;
    sigemptyset(&pipe.sa_mask);
    pipe.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &pipe, nullptr);
}

bool wasInterrupted()
{
    return interrupted != 0;
}

void stopOnInterrupt(script::Interpreter* interpreter)
{
    runningInterpreter = interpreter;
    if (interpreter != nullptr && interrupted)
        interpreter->requestStop();
}

} // namespace app

#include "signal_free_thread.h"

#include <csignal>
#include <thread>

#include <pthread.h>

namespace support {

void startSignalFreeThread(std::function<void()> work)
{
    // A new thread inherits the mask of the one that starts it.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread(std::move(work)).detach();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

} // namespace support

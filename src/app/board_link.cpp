#include "board_link.h"

#include "board/bridge_client.h"
#include "board/call_journal.h"

#include <cstdlib>
#include <string>

namespace app {

namespace {

// Calls the library answers by itself: their success says nothing of the board.
bool answeredByTheLibrary(board::Entry entry)
{
    using board::Entry;
    switch (entry) {
    case Entry::_ORBA_GetDLLVersion:
    case Entry::_ORBA_SetVerboseMode:
    case Entry::_ORBA_SetSimulationMode:
    case Entry::_ORBA_SetUserApplicationID:
    case Entry::_ORBA_ConfigPrompt:
    case Entry::_ORBA_Disconnect:
        return true;
    default:
        return false;
    }
}

uint32_t msOf(const board::CallJournal& journal, uint64_t call)
{
    // A journal line starts with its time stamp.
    return static_cast<uint32_t>(std::strtoul(journal.line(call).c_str(), nullptr, 10));
}

} // namespace

void BoardLink::look()
{
    const board::CallJournal& journal = board::journal();
    // Calls the ring no longer holds are gone: the look goes on from its oldest.
    if (next_ < journal.first())
        next_ = journal.first();
    while (next_ < journal.end() && journal.isFinished(next_)) {
        const board::Entry entry = journal.entryOf(next_);
        if (journal.resultOf(next_) == 0) {
            if (!unanswered_)
                unanswered_ = Call{msOf(journal, next_), entry};
        } else if (!answeredByTheLibrary(entry) && unanswered_) {
            lastEnded_ = unanswered_;
            unanswered_.reset();
        }
        ++next_;
    }
    const int lost = board::BridgeClient::instance().helpersLost();
    if (lost > helpersLost_ && !lostWithHelper_)
        lostWithHelper_ = unanswered_ ? unanswered_ : lastEnded_;
    helpersLost_ = lost;
}

} // namespace app

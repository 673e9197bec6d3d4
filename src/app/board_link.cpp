/*
 * Walks the call journal from where the last look stopped, keeping the first failed call that no
 * board answer has closed, and where the link stood when the bridge lost a helper. Failures inside
 * the window of countRefusals and stopCountingRefusals wait as pending until a board answer makes
 * them refusals; settleRefusals decides the last batch.
 */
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

// Reads the line's leading decimal digits; a line that does not start with digits gives 0.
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
    // Stops at the first call not yet finished, so a call still in flight is taken on a later look
    // and the calls keep their order.
    while (next_ < journal.end() && journal.isFinished(next_)) {
        const board::Entry entry = journal.entryOf(next_);
        // A result of 0 is a failure; only the first of a run is kept, so unansweredSince names
        // where the run began.
        if (journal.resultOf(next_) == 0) {
            if (!unanswered_)
                unanswered_ = Call{msOf(journal, next_), entry};
            noteFailure(next_);
        } else if (!answeredByTheLibrary(entry)) {
            if (unanswered_) {
                lastEnded_ = unanswered_;
                unanswered_.reset();
            }
            takePendingAsRefusals();
        }
        ++next_;
    }
    const int lost = board::BridgeClient::instance().helpersLost();
    // A helper lost since the last look is pinned to the open failure run, or else to the one that
    // just ended; only the first loss is ever kept.
    if (lost > helpersLost_ && !lostWithHelper_)
        lostWithHelper_ = unanswered_ ? unanswered_ : lastEnded_;
    helpersLost_ = lost;
}

} // namespace app

namespace app {

void BoardLink::noteFailure(uint64_t call)
{
    if (call < refusalsFrom_ || call >= refusalsUntil_)
        return;
    // Only the first failure of a batch keeps its text; later ones only raise the count.
    if (pending_.count++ == 0) {
        // "<ms> <name>(<args>) = 0": the call as it was made.
        QString line = QString::fromStdString(board::journal().line(call));
        line = line.mid(line.indexOf(QLatin1Char(' ')) + 1);
        pending_.first = line.left(line.lastIndexOf(QLatin1String(" = ")));
    }
}

void BoardLink::takePendingAsRefusals()
{
    if (pending_.count == 0)
        return;
    if (refusals_.count == 0)
        refusals_.first = pending_.first;
    refusals_.count += pending_.count;
    pending_ = {};
}

void BoardLink::countRefusals()
{
    look();
    refusalsFrom_ = board::journal().end();
    // The window stays open until stopCountingRefusals closes it at the journal's end of that
    // moment.
    refusalsUntil_ = ~uint64_t{0};
}

void BoardLink::stopCountingRefusals()
{
    look();
    refusalsUntil_ = board::journal().end();
}

void BoardLink::settleRefusals(bool boardAnswers)
{
    look();
    if (boardAnswers)
        takePendingAsRefusals();
    pending_ = {};
}

} // namespace app

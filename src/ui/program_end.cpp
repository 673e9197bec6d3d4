#include "program_end.h"

#include "board/session_end.h"
#include "support/ending.h"
#include "support/message_service.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace ui {

ProgramEnd::ProgramEnd() : deadline_(new QTimer(this))
{
    support::setProgramEndRequester([this](int status) { request(status); });
    deadline_->setSingleShot(true);
    deadline_->setInterval(kDeadlineMs);
    connect(deadline_, &QTimer::timeout, this, [this] {
        std::fprintf(stderr, "the program did not come back to its main loop in time: ending here\n");
        board::endBoardSession(board::LibraryAfterSession::KeepLoaded);
        std::fflush(nullptr);
        std::_Exit(status_);
    });
}

ProgramEnd::~ProgramEnd()
{
    support::setProgramEndRequester({});
}

void ProgramEnd::request(int status)
{
    if (requested_)
        return;
    requested_ = true;
    status_ = status;
    support::setEndingStatus(status);
    support::setEnding(true);
    support::dismissMessagesAbove(0);
    // Every loop returns, the boxes' and the library dialogs' included;
    // the main loop once what runs above it has ended.
    QCoreApplication::exit(0);
    deadline_->start();
}

} // namespace ui

#pragma once
// One long exchange with the board, one driver call at a time: an EEPROM
// read or write, a parameter read, write, save or load. It is a long run
// (see long_run.h): between calls it keeps the program alive, so that
// "Stop && Lock" gets through at once, and it ends at its next call once a
// stop is asked or the program is ending. What was done is counted, so that
// an interrupted exchange can say how far it went; one interrupted by the
// program's end says so on standard error, where nobody is left to read a box.

#include "long_run.h"

#include <QString>

#include <cstdint>

namespace support {

class Exchange {
public:
    // what names the exchange on standard error ("EEPROM write"), unit what
    // it counts ("blocks"); total is how many of them it has to do.
    Exchange(const char* what, int total, const char* unit);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Asked before each call: false once the exchange must end there.
    bool next();
    // Counts one unit done.
    void advance() { ++done_; }

    int done() const { return done_; }
    int total() const { return total_; }
    bool interrupted() const { return interrupted_; }
    // Interrupted by "Stop && Lock", which the user is then told in a box;
    // not by the program's end.
    bool stoppedByUser() const { return interrupted_ && !byProgramEnd_; }

private:
    LongRun run_;
    const char* what_;
    const char* unit_;
    int total_;
    int done_ = 0;
    int stopsAtStart_;
    uint32_t lastPump_;
    bool interrupted_ = false;
    bool byProgramEnd_ = false;
};

// Ends every exchange under way at its next call ("Stop && Lock"). Safe from
// a signal handler.
void stopExchanges();

// Ends every exchange at its next call, those begun later included: a bench
// run that a signal ends. The caller says what was left undone. Safe from a
// signal handler.
void stopExchangesForGood();

// True once stopExchangesForGood was called: what reads a long input checks
// it as it goes. Safe from a signal handler.
bool exchangesStoppedForGood();

// What a box says of an exchange the stop ended: "<what> par « Stop & Lock » :
// <done> <counted> sur <total>.", e.g. what "Lecture de l'EEPROM
// interrompue", counted "blocs lus".
QString interruptionText(const Exchange& exchange, const QString& what, const QString& counted);

} // namespace support

#pragma once
// Saving the board's parameters 0..399 to a parameter file and loading them
// back, as the parameters window's "Sauvegarde" and "Chargement" and the
// command line do. Nothing is damaged in silence: a parameter the board does
// not give keeps what the file held, a load refuses a file that is not a
// parameter file before writing anything, and what was not written is said.

#include "support/message_service.h"

#include <QString>

#include <vector>

namespace params {

struct TransferMessage {
    QString text;
    QString caption;
    support::MessageIcon icon = support::MessageIcon::Warning;
};

struct TransferReport {
    // Nothing was done: the file (save) or the board (load) was left alone.
    bool refused = false;
    // Ended part way by "Stop && Lock" or the program's end; a save then
    // leaves the file alone (refused too).
    bool interrupted = false;
    // Save: the numbers the board did not give; their keys kept their value.
    std::vector<int> unread;
    // Load: the numbers whose text in the file is not an integer; skipped.
    std::vector<int> invalid;
    // Load: the numbers whose write the board refused.
    std::vector<int> refusedWrites;
    // The boxes to show, in order.
    std::vector<TransferMessage> messages;

    bool complete() const
    {
        return !refused && !interrupted && unread.empty() && invalid.empty() && refusedWrites.empty();
    }
};

// Reads parameters 0..399 and writes them under "PRM_<n>" in the file's
// section, keeping the rest of the file. Refused (file untouched) when the
// file cannot be read or written, when the board gives no parameter, or
// when the reading is stopped part way. Both transfers are exchanges
// (support/exchange.h): a stop ends them at their next call.
TransferReport saveParametersToFile(const QString& path);

// Writes the file's parameters 0..399 to the board; a key that is absent
// gives the board its own value back. Refused (nothing written) when the file
// is missing, unreadable or has no section [Parametres ORBA2].
TransferReport loadParametersFromFile(const QString& path);

// "3, 17, 200-399": ascending numbers with runs folded.
QString numberList(const std::vector<int>& numbers);

} // namespace params

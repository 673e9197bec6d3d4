#pragma once
// Saving the board's parameters 0..399 to a parameter file and loading them
// back, as the parameters window's "Sauvegarde" and "Chargement" and the
// command line do. Nothing is damaged in silence: a parameter the board does
// not give leaves the whole file as it was, a save never replaces what is not a
// regular file, a load refuses a file that is not a parameter file before
// writing anything, and what was not written is said. Both are exchanges
// (support/exchange.h): "Stop && Lock", the program's end or a bench's
// signal ends them at their next call. An interrupted save leaves the file
// as it was; an interrupted load writes nothing more.

#include "parameter_file.h"

#include "support/message_service.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace params {

struct TransferMessage {
    QString text;
    QString caption;
    support::MessageIcon icon = support::MessageIcon::Warning;
};

// Why nothing was done.
enum class Refusal {
    None,
    Missing,       // load: no such file
    Unreadable,    // load: it cannot be read, or is no regular file
    TooLarge,      // load: larger than kMaxParameterFileBytes
    NotParameters, // load: no section [Parametres ORBA2], or no key of it usable
    CannotCreate,  // save: the file cannot be created, or is no regular file
    WriteFailed,   // save: writing the file failed
    NothingRead,   // save: the board gave no parameter
    PartlyRead,    // save: the board did not give every parameter (TransferReport::unread)
    Interrupted,   // stopped: before a save wrote its file, or while reading standard input
};

struct TransferReport {
    // Nothing was done: the file (save) or the board (load) was left alone.
    bool refused = false;
    Refusal refusal = Refusal::None;
    // Save: the numbers the board did not give; the file was then left alone.
    std::vector<int> unread;
    // Load: the numbers whose text in the file is not an integer; skipped.
    std::vector<int> invalid;
    // Load: the keys of the section that name no parameter; skipped.
    QStringList ignoredKeys;
    // Load: the keys written more than once (the first line counts), and
    // whether the section's heading is repeated (its keys count as one section).
    QStringList repeatedKeys;
    bool repeatedSection = false;
    // Load: the numbers whose write the board refused.
    std::vector<int> refusedWrites;
    // Load: the parameters the board took.
    int written = 0;
    // Ended part way; a save then leaves the file alone (refused too).
    bool interrupted = false;
    // The boxes to show, in order.
    std::vector<TransferMessage> messages;

    bool complete() const
    {
        return !refused && !interrupted && unread.empty() && invalid.empty() && refusedWrites.empty();
    }
};

// Reads parameters 0..399 and writes them under "PRM_<n>" in the file's
// section, keeping the rest of the file ("-": a new file on standard
// output). Refused (file untouched, nothing printed) when the file cannot be
// read or written, when the board does not give every parameter, or when
// interrupted.
TransferReport saveParametersToFile(const QString& path);

// A parameter file read and checked for a load: what it gives each number.
struct ParametersToLoad {
    QString path;
    // Refused when it cannot be loaded; else its invalid values and ignored keys.
    TransferReport report;
    // The file's value of each number; none: the board's own is written back.
    std::array<std::optional<int32_t>, kFileParameterCount> values{};
};

// Refused when the file is missing, unreadable, no regular file, larger
// than a parameter file can be, or has no section [Parametres ORBA2] with
// at least one key PRM_0..PRM_399 holding an integer. "-": standard input.
ParametersToLoad readParametersToLoad(const QString& path);

// Writes the parameters 0..399 to the board.
TransferReport writeParametersToBoard(const ParametersToLoad& load);

// Both, as the window's "Chargement" does.
TransferReport loadParametersFromFile(const QString& path);

// "3, 17, 200-399": ascending numbers with runs folded.
QString numberList(const std::vector<int>& numbers);

} // namespace params

#pragma once
// The record of one bench run that --report appends to its file: one JSON
// object per line (JSON Lines), so that any JSON reader can take a line's
// runs back, several benches sharing one file included.

#include "board/board_information.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace app {

struct BoxLine {
    QString caption;
    QString text; // as its console line shows it
};

// The board's link gone during the run: when, by its first failed call.
struct LostBoard {
    QDateTime at;       // UTC
    qint64 afterMs = 0; // since the run started
    QString firstFailedCall;
};

struct RunRecord {
    QDateTime start; // UTC
    qint64 durationMs = 0;
    QString command;       // "--board-info"
    QStringList arguments; // every argument, as given
    // Read at connection; none when no board answered.
    std::optional<board::BoardInformation> board;
    int exitStatus = 0;
    QList<BoxLine> boxes;
    quint64 driverCalls = 0;
    quint64 failedDriverCalls = 0;
    // The calls of the command's work the board refused, the first as
    // "name(arguments)"; empty when none.
    qint64 refusedCalls = 0;
    QString firstRefusedCall;
    // What the script's function returned (numbers, strings, booleans; null for anything else).
    QVariantList returned;
    std::optional<LostBoard> boardLost;
    // The board still moving once the command was done, and stopped then.
    bool stoppedAtEnd = false;
    // The driver call a run ended by its last resort was held in.
    QString heldCall;
};

// The record as one line of JSON, its line end included. The program's
// version and the host's name are the running ones.
QByteArray recordLine(const RunRecord& record);

// Opens an output for writing (O_WRONLY and `flags`) without waiting for a
// FIFO's reader: -1, with why (and whether a signal came), when it cannot.
int openOutput(const QString& path, int flags, QString& why, bool& interrupted);

// The report file: opened for appending when the run starts, so that one
// that cannot be created stops the run before the board is touched, and
// written once, in one write, when it ends: records that several benches
// append to one file never mix.
class ReportFile {
public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Empty, or why the file cannot be opened. A FIFO that no process reads
    // is refused at once rather than waited for; `interrupted` tells a
    // signal that came while it was opened.
    QString open(const QString& path, bool& interrupted);
    bool isOpen() const { return fd_ >= 0; }
    // Empty, or why the line was not written whole.
    QString append(const QByteArray& line);

private:
    int fd_ = -1;
    QString path_;
};

} // namespace app

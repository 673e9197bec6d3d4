#pragma once
// The text of the user memory log and the trigger bits that can start it.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace memory {

inline constexpr int kLoggedCells = 10; // cells 0..9
inline constexpr int32_t kFirstTriggerBit = 320;
inline constexpr int32_t kLastTriggerBit = 415;
inline constexpr int kTriggerBlockSize = 12;

enum class LogFormat { Integer = 0, Float = 1 };

using LoggedValues = std::array<std::optional<int32_t>, kLoggedCells>;
using TriggerBlock = std::array<uint8_t, kTriggerBlockSize>;

// Written at every start of a run; ends with a line feed alone.
QString logHeader();

// One sample: the elapsed milliseconds, then each cell's value followed by
// ";", then carriage return and line feed. A cell that could not be read
// leaves its field empty rather than repeating another cell's value.
// In UTF-8, as the log keeps it.
QByteArray logLine(uint32_t elapsedMs, const LoggedValues& values, LogFormat format);

// Bit numbers from 320 on name a trigger bit; lower ones mean "start at once".
bool isTriggerBitNumber(int32_t bit);

// The state of bit 320..415 in the block the board gives: byte 11 holds bits
// 320..327 (320 in its least significant bit), byte 0 bits 408..415. False
// for a number outside that range.
bool triggerBitValue(const TriggerBlock& block, int32_t bit);

// The whole log, kept compact: a 60 s run at 5 ms is 12,000 lines. The text
// sits in blocks of about 64 KiB (a line never straddles two), so that it
// grows without copying what it holds and with little slack.
class LogText {
public:
    // One line with its own end ("\n" for the header, "\r\n" for a sample).
    void appendLine(QByteArrayView utf8);
    void clear();

    qsizetype lineCount() const { return static_cast<qsizetype>(lines_.size()); }
    // A line without its end.
    QString line(qsizetype index) const;
    // The longest line so far, in characters, without its end.
    qsizetype longestLine() const { return longest_; }

    // Lines first..last with their own ends, exactly as appended.
    QString text(qsizetype first, qsizetype last) const;
    QString text() const { return text(0, lineCount() - 1); }
    // The log as a spreadsheet file: every line, the header too, ending in
    // carriage return and line feed.
    QByteArray csv() const;

private:
    struct Line {
        uint32_t block;
        uint32_t offset;
    };
    // A line's bytes, its end included.
    QByteArrayView bytes(qsizetype index) const;

    std::vector<QByteArray> blocks_;
    std::vector<Line> lines_;
    qsizetype longest_ = 0;
};

// The logged cells as curves against time in seconds, for the chart. A run
// keeps at most kMaxCurvePoints points per curve (a chart redraws all of a
// curve's points whenever one is added): past that, every other point is
// dropped and only every other sample is kept from then on, so the whole of
// a 60 s run stays in view and cheap to draw.
class LogCurves {
public:
    static constexpr int kMaxCurvePoints = 120;

    void add(uint32_t elapsedMs, const LoggedValues& values, LogFormat format);
    void clear();

    // The samples kept on the thinned grid.
    const std::vector<QPointF>& points(int cell) const { return curves_[static_cast<size_t>(cell)]; }
    // What the chart draws: the kept samples and the latest one, so that a
    // curve always reaches the last line logged.
    QList<QPointF> drawn(int cell) const;
    bool isEmpty() const { return !hasPoints_; }
    // The bounds of every value logged since the last clear, kept or not.
    double minX() const { return minX_; }
    double maxX() const { return maxX_; }
    double minY() const { return minY_; }
    double maxY() const { return maxY_; }
    // Samples between two kept ones (1 until the first thinning).
    uint32_t stride() const { return stride_; }

private:
    std::array<std::vector<QPointF>, kLoggedCells> curves_;
    std::array<std::optional<QPointF>, kLoggedCells> latest_;
    uint32_t stride_ = 1;
    uint32_t samples_ = 0;
    bool hasPoints_ = false;
    double minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
};

// The points a curve is drawn with: the same line without the inner points
// of a run of equal values (a cell that holds still costs two points).
QList<QPointF> drawnPoints(const std::vector<QPointF>& points);

// The value a cell plots as: the integer, or the float its bits hold in the
// float format; nothing for a cell not read or a float that is no number.
std::optional<double> plottedValue(const std::optional<int32_t>& value, LogFormat format);

} // namespace memory

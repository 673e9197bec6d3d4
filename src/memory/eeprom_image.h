#pragma once
// The EEPROM area as the editor holds it: the bytes read at the last showing,
// the texts typed over them, and how the area is cut into the chunks the
// driver moves. Grid cells are addressed as the editor's grid shows them:
// ten bytes per row, column 0 for the row's address, columns 1..10 for bytes.

#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace memory {

inline constexpr int32_t kEepromReadChunk = 62;  // most bytes one driver read moves
inline constexpr int32_t kEepromWriteChunk = 57; // most bytes one driver write moves
inline constexpr int32_t kEepromBytesPerRow = 10;
// Shown in place of a byte the board did not give.
inline constexpr uint8_t kUnreadByteValue = 120;
// Larger than any EEPROM such a board carries; a bigger size is a garbled answer.
inline constexpr int32_t kEepromMaxSize = 1 << 20;

struct ByteSpan {
    int32_t address = 0;
    int32_t count = 0;
    bool operator==(const ByteSpan&) const = default;
};

// Read chunks aligned on the end of the area, in the order they are read:
// the last bytes first, the first size mod 62 bytes last.
std::vector<ByteSpan> eepromReadChunks(int32_t size);
// Write chunks from address 0 upwards.
std::vector<ByteSpan> eepromWriteChunks(int32_t size);

int eepromRowCount(int32_t size);
int eepromRowOf(int32_t address);
int eepromColumnOf(int32_t address);
// The byte address a grid cell shows; none for the address column and for
// the unused cells of a partial last row.
std::optional<int32_t> eepromAddressAt(int row, int column, int32_t size);

// A byte typed into a cell: an integer (decimal or hexadecimal) that fits a
// byte, unsigned 0..255 or signed -128..-1 (taken as its two's complement).
std::optional<uint8_t> parseEepromByte(QStringView text);

class EepromImage {
public:
    EepromImage() = default;
    // Every byte starts unread.
    explicit EepromImage(int32_t size);

    int32_t size() const { return static_cast<int32_t>(bytes_.size()); }
    uint8_t byte(int32_t address) const { return bytes_[static_cast<size_t>(address)]; }
    bool isRead(int32_t address) const { return read_[static_cast<size_t>(address)] != 0; }

    // A byte as the board gave it.
    void setByte(int32_t address, uint8_t value);
    // Bytes the board did not give: they show kUnreadByteValue.
    void markUnread(ByteSpan span);

    // What the cell shows: the text typed into it, or the byte in decimal.
    QString text(int32_t address) const;
    bool isEdited(int32_t address) const { return edits_.contains(address); }
    // Typing the byte's own decimal text leaves the cell unedited.
    void setText(int32_t address, const QString& text);

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> read_;
    QHash<int32_t, QString> edits_;
};

struct EepromWriteBlock {
    int32_t address = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const EepromWriteBlock&) const = default;
};

// One write chunk: the blocks to send for it (none when nothing in it
// changed) and the address it ends at, for the progress shown.
struct EepromWriteStep {
    int32_t end = 0;
    std::vector<EepromWriteBlock> blocks;
};

struct EepromWritePlan {
    // The first cell whose text is not a byte; nothing is to be written then.
    std::optional<int32_t> invalidAddress;
    std::vector<EepromWriteStep> steps;
};

// Every cell is checked before anything is planned, so a typing error never
// leaves the area half written. A changed chunk is sent whole, except bytes
// the board did not give and the user left alone: those are never written
// back, the chunk is split around them instead.
EepromWritePlan planEepromWrite(const EepromImage& image);

} // namespace memory

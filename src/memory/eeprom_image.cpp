#include "eeprom_image.h"

#include "support/int_text.h"

#include <algorithm>

namespace memory {

std::vector<ByteSpan> eepromReadChunks(int32_t size)
{
    std::vector<ByteSpan> chunks;
    for (int32_t remaining = size; remaining > 0;) {
        const int32_t count = std::min(remaining, kEepromReadChunk);
        remaining -= count;
        chunks.push_back({remaining, count});
    }
    return chunks;
}

std::vector<ByteSpan> eepromWriteChunks(int32_t size)
{
    std::vector<ByteSpan> chunks;
    for (int32_t address = 0; address < size; address += kEepromWriteChunk)
        chunks.push_back({address, std::min(kEepromWriteChunk, size - address)});
    return chunks;
}

int eepromRowCount(int32_t size)
{
    if (size <= 0)
        return 0;
    return size / kEepromBytesPerRow + (size % kEepromBytesPerRow != 0 ? 1 : 0);
}

int eepromRowOf(int32_t address)
{
    return address / kEepromBytesPerRow;
}

int eepromColumnOf(int32_t address)
{
    return address % kEepromBytesPerRow + 1;
}

std::optional<int32_t> eepromAddressAt(int row, int column, int32_t size)
{
    if (row < 0 || column < 1 || column > kEepromBytesPerRow)
        return std::nullopt;
    const int64_t address = int64_t{row} * kEepromBytesPerRow + column - 1;
    if (address >= size)
        return std::nullopt;
    return static_cast<int32_t>(address);
}

std::optional<uint8_t> parseEepromByte(QStringView text)
{
    const std::optional<int32_t> value = support::parseInt32(text);
    if (!value || *value < -128 || *value > 255)
        return std::nullopt;
    return static_cast<uint8_t>(*value);
}

EepromImage::EepromImage(int32_t size)
    : bytes_(static_cast<size_t>(std::max(size, 0)), kUnreadByteValue), read_(bytes_.size(), 0)
{
}

void EepromImage::setByte(int32_t address, uint8_t value)
{
    bytes_[static_cast<size_t>(address)] = value;
    read_[static_cast<size_t>(address)] = 1;
    edits_.remove(address);
}

void EepromImage::markUnread(ByteSpan span)
{
    for (int32_t a = span.address; a < span.address + span.count; ++a) {
        bytes_[static_cast<size_t>(a)] = kUnreadByteValue;
        read_[static_cast<size_t>(a)] = 0;
        edits_.remove(a);
    }
}

QString EepromImage::text(int32_t address) const
{
    const auto edit = edits_.constFind(address);
    if (edit != edits_.constEnd())
        return *edit;
    return QString::number(byte(address));
}

void EepromImage::setText(int32_t address, const QString& text)
{
    if (text == QString::number(byte(address)))
        edits_.remove(address);
    else
        edits_.insert(address, text);
}

EepromWritePlan planEepromWrite(const EepromImage& image)
{
    EepromWritePlan plan;
    const int32_t size = image.size();

    std::vector<uint8_t> typed(static_cast<size_t>(size));
    for (int32_t a = 0; a < size; ++a) {
        const std::optional<uint8_t> value =
            image.isEdited(a) ? parseEepromByte(image.text(a)) : std::optional<uint8_t>(image.byte(a));
        if (!value) {
            plan.invalidAddress = a;
            return plan;
        }
        typed[static_cast<size_t>(a)] = *value;
    }

    for (const ByteSpan& chunk : eepromWriteChunks(size)) {
        EepromWriteStep step;
        step.end = chunk.address + chunk.count;
        bool changed = false;
        for (int32_t a = chunk.address; a < step.end; ++a)
            changed = changed || typed[static_cast<size_t>(a)] != image.byte(a);
        if (changed) {
            // A byte the board did not give goes out only when the user typed
            // a new value over the placeholder.
            EepromWriteBlock* block = nullptr;
            for (int32_t a = chunk.address; a < step.end; ++a) {
                const uint8_t value = typed[static_cast<size_t>(a)];
                if (!image.isRead(a) && value == image.byte(a)) {
                    block = nullptr;
                    continue;
                }
                if (block == nullptr) {
                    step.blocks.push_back({a, {}});
                    block = &step.blocks.back();
                }
                block->bytes.push_back(value);
            }
        }
        plan.steps.push_back(std::move(step));
    }
    return plan;
}

} // namespace memory

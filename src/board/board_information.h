#pragma once
// The board information text of "Informations carte": the board's system
// information record, then its serial number.

#include <QString>

#include <cstdint>

namespace board {

inline constexpr int kBoardInformationFields = 15;
inline constexpr int32_t kSerialNumberParameter = 402;

QString boardInformationText(const int32_t fields[kBoardInformationFields], int32_t serialNumber);

struct BoardInformation {
    QString text;
    // False when the board did not give its record or its serial number:
    // the text then shows 0 for what is missing.
    bool complete = false;
};

// Reads parameter 402 and the system information record, and builds the text.
BoardInformation readBoardInformation();

} // namespace board

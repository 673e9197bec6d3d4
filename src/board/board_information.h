#pragma once
// The board information text of "Informations carte": the board's system
// information record, then its serial number.

#include <QString>

#include <cstdint>

namespace board {

inline constexpr int kBoardInformationFields = 15;
inline constexpr int32_t kSerialNumberParameter = 402;

QString boardInformationText(const int32_t fields[kBoardInformationFields], int32_t serialNumber);

// "buffer_size", "max_frequency" ... "digital_inputs": field i of the record by name.
const char* boardInformationFieldName(int field);

struct BoardInformation {
    QString text;
    // False when the board did not give its record or its serial number:
    // the text then shows 0 for what is missing.
    bool complete = false;
    // The board gave its record or its serial number (false: no board answered).
    bool answered = false;
    // What the text shows, 0 where the board gave nothing.
    int32_t fields[kBoardInformationFields] = {};
    int32_t serialNumber = 0;
};

// Reads parameter 402 and the system information record, and builds the text.
BoardInformation readBoardInformation();

} // namespace board

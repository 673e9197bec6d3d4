#include "board_information.h"

#include "entry_points.h"

namespace board {

QString boardInformationText(const int32_t fields[kBoardInformationFields], int32_t serialNumber)
{
    QString text = QString::asprintf("Buffer size = %d\nMax frequency = %d\n", fields[0], fields[1]);
    text += QString::asprintf("Firmware version = %d.%d\n", fields[2], fields[3]);
    text += QString::asprintf("Boot loader version = %d.%d\n", fields[4], fields[5]);
    text += QString::asprintf("Board version = %d\n", fields[6]);
    text += QString::asprintf("EEPROM Size (byte) = %d\n", fields[7]);
    text += QString::asprintf("User memory size (32 bits cells) = %d\n", fields[8]);
    text += QString::asprintf("Available analog. output  = %d\n", fields[9]);
    text += QString::asprintf("Available analog. input  = %d\n", fields[10]);
    text += QString::asprintf("DAC resolution  = %d\n", fields[11]);
    text += QString::asprintf("ADC resolution  = %d\n", fields[12]);
    text += QString::asprintf("Available digital output = %d\n", fields[13]);
    text += QString::asprintf("Available digital input  = %d\n", fields[14]);
    text += QString::asprintf("Serial number  = %d\n", serialNumber);
    return text;
}

const char* boardInformationFieldName(int field)
{
    static const char* const kNames[kBoardInformationFields] = {
        "buffer_size",      "max_frequency",  "firmware_major", "firmware_minor",    "bootloader_major",
        "bootloader_minor", "board_version",  "eeprom_size",    "user_memory_cells", "analog_outputs",
        "analog_inputs",    "dac_resolution", "adc_resolution", "digital_outputs",   "digital_inputs",
    };
    return field >= 0 && field < kBoardInformationFields ? kNames[field] : "";
}

BoardInformation readBoardInformation()
{
    BoardInformation information;
    const bool serialRead = driverCall(_ORBA_ReadParameter, kSerialNumberParameter, &information.serialNumber) != 0;
    const bool fieldsRead = driverCall(_ORBA_GetSysInfo, SYSINFO_ALL_FIELDS, information.fields) != 0;
    information.text = boardInformationText(information.fields, information.serialNumber);
    information.complete = serialRead && fieldsRead;
    information.answered = serialRead || fieldsRead;
    return information;
}

} // namespace board

// The board driver library's 69 entry points, written once.
//
// ORBA2_ENTRY_POINTS(X) expands X(name, group, parameters) for every entry
// point in the order the binding looks them up. `group` is one of
//   Required  - main pass; one missing name means the library is the wrong version
//   Optional  - main pass; may be absent without complaint
//   Late      - looked up after the version check; may be absent
// `parameters` is the parenthesised C parameter list. Every entry point
// returns a 32-bit integer, 1 (or any non-zero value for a few) on success.
//
// The program declares one function pointer per entry; the virtual board
// defines one exported C function per entry. Nothing else is shared.
#ifndef ORBA2_API_H
#define ORBA2_API_H

#include <stdint.h>

// Every entry point returns orba_i32, and most parameters are one, so both sides of the library
// boundary agree on a signed 32-bit integer whatever the platform's int is. Pointer parameters of
// this type are where the library writes its answers back, such as GetBoardStatus's values or
// ReadParameter's value.
typedef int32_t orba_i32;
// Bytes pass as orba_u8 arrays: the EEPROM contents, pulse data, the MBControl and BasicControl
// blocks, and the SPI frames sent and received.
typedef uint8_t orba_u8;

// Each X call gives a name, a group and a parameter list already in parentheses, so a user defines
// X to paste them, for instance as orba_i32 name parameters, then expands the list once and
// undefines X. Entries without parameters say (void), keeping each pasted list a full C prototype.
// Of the 69 entries, 62 are Required, 3 are Optional (_ORBA_SetTHCStateBuf, _ORBA_UserMBBitDlg,
// _ORBA_MBControl) and the last 4 are Late. Adding, removing or reordering an entry here changes
// what every expansion produces, the lookup order included.
#define ORBA2_ENTRY_POINTS(X)                                                                                         \
    X(_ORBA_GetDLLVersion, Required, (orba_i32 * version))                                                            \
    X(_ORBA_SetVerboseMode, Required, (orba_i32 mode))                                                                \
    X(_ORBA_SetSimulationMode, Required, (orba_i32 mode))                                                             \
    X(_ORBA_Connect, Required, (orba_i32 boardIndex))                                                                 \
    X(_ORBA_Disconnect, Required, (void))                                                                             \
    X(_ORBA_SetUserApplicationID, Required, (orba_i32 applicationId))                                                 \
    X(_ORBA_ErrorReset, Required, (orba_i32 mask))                                                                    \
    X(_ORBA_GetBoardStatus, Required, (orba_i32 selector, orba_i32 * values))                                         \
    X(_ORBA_SetOutputAll, Required, (orba_i32 outputMask))                                                            \
    X(_ORBA_SetOverrideValue, Required, (orba_i32 percent))                                                           \
    X(_ORBA_GetOverrideValue, Required, (orba_i32 * percent))                                                         \
    X(_ORBA_SetOverrideStateBuf, Required, (orba_i32 state))                                                          \
    X(_ORBA_SetOutputBuf, Required, (orba_i32 output, orba_i32 state))                                                \
    X(_ORBA_SetOutputAllBuf, Required, (orba_i32 outputMask))                                                         \
    X(_ORBA_SetAnalogBuf, Required, (orba_i32 output, orba_i32 value))                                                \
    X(_ORBA_WaitBuf, Required, (orba_i32 value))                                                                      \
    X(_ORBA_WaitInputStateBuf, Required,                                                                              \
      (orba_i32 input, orba_i32 state, orba_i32 timeout, orba_i32 flag1, orba_i32 flag2))                             \
    X(_ORBA_WriteUserMemBuf, Required, (orba_i32 cell, orba_i32 value))                                               \
    X(_ORBA_Probe, Required,                                                                                          \
      (orba_i32 axisMask, orba_i32 direction, orba_i32 input, orba_i32 contactType, orba_i32 maxTravel,               \
       orba_i32 speed, orba_i32 startFrequency, orba_i32 acceleration, orba_i32 deceleration))                        \
    X(_ORBA_ProbeAndReadBack, Required,                                                                               \
      (orba_i32 axisMask, orba_i32 direction, orba_i32 input, orba_i32 contactType, orba_i32 maxTravel,               \
       orba_i32 speed, orba_i32 startFrequency, orba_i32 acceleration, orba_i32 deceleration, orba_i32 * result))     \
    X(_ORBA_SlowStopMotors, Required, (orba_i32 axisMask))                                                            \
    X(_ORBA_SlowStopAllAndClear, Required, (void))                                                                    \
    X(_ORBA_StopMotorsAllAndClear, Required, (void))                                                                  \
    X(_ORBA_GetOutputAll, Required, (orba_i32 * outputMask))                                                          \
    X(_ORBA_GetInput, Required, (orba_i32 input, orba_i32 * state))                                                   \
    X(_ORBA_GetInputAll, Required, (orba_i32 * inputMask))                                                            \
    X(_ORBA_GetAnalog, Required, (orba_i32 input, orba_i32 * value))                                                  \
    X(_ORBA_SetOutput, Required, (orba_i32 output, orba_i32 state))                                                   \
    X(_ORBA_SetAnalog, Required, (orba_i32 output, orba_i32 value))                                                   \
    X(_ORBA_GetBufferStatus, Required, (orba_i32 * freeRecords))                                                      \
    X(_ORBA_FreezeBuf, Required, (void))                                                                              \
    X(_ORBA_Unfreeze, Required, (void))                                                                               \
    X(_ORBA_WriteUserMem, Required, (orba_i32 cell, orba_i32 value))                                                  \
    X(_ORBA_ReadUserMem, Required, (orba_i32 cell, orba_i32 * value))                                                 \
    X(_ORBA_ReadEEPROM, Required, (orba_i32 address, orba_i32 count, orba_u8 * bytes))                                \
    X(_ORBA_WriteEEPROM, Required,                                                                                    \
      (orba_i32 address, orba_i32 count, const orba_u8* bytes, orba_i32 verify, orba_i32 timeoutMs))                  \
    X(_ORBA_ReadParameter, Required, (orba_i32 number, orba_i32 * value))                                             \
    X(_ORBA_WriteParameter, Required, (orba_i32 number, orba_i32 value, orba_i32 verify, orba_i32 timeoutMs))         \
    X(_ORBA_WritePosition, Required, (orba_i32 axisMask, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b)) \
    X(_ORBA_MachineHome, Required,                                                                                    \
      (orba_i32 axisMask, orba_i32 speed, orba_i32 maxTravel, orba_i32 backoffSpeed, orba_i32 backoffTravel,          \
       orba_i32 offset))                                                                                              \
    X(_ORBA_SetTHCTarget, Required, (orba_i32 target))                                                                \
    X(_ORBA_SetTHCStateBuf, Optional, (orba_i32 state, orba_i32 flag))                                                \
    X(_ORBA_ConfigPrompt, Required, (orba_i32 mode))                                                                  \
    X(_ORBA_GetSysInfo, Required, (orba_i32 fieldMask, orba_i32 * values))                                            \
    X(_ORBA_GetExecTime, Required, (orba_i32 * microseconds))                                                         \
    X(_ORBA_MoveProfileAbsAsync, Required,                                                                            \
      (orba_i32 axisMask, orba_i32 startSpeed, orba_i32 acceleration, orba_i32 speed, orba_i32 deceleration,          \
       orba_i32 target))                                                                                              \
    X(_ORBA_MoveProfileRelAsync, Required,                                                                            \
      (orba_i32 axisMask, orba_i32 startSpeed, orba_i32 acceleration, orba_i32 speed, orba_i32 deceleration,          \
       orba_i32 distance))                                                                                            \
    X(_ORBA_MoveSpeedRelBuf, Required,                                                                                \
      (orba_i32 axisMask, orba_i32 speed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b,                 \
       orba_i32 reserved))                                                                                            \
    X(_ORBA_MoveSpeedRelLocalBuf, Required,                                                                           \
      (orba_i32 axisMask, orba_i32 speed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b,                 \
       orba_i32 * localCount))                                                                                        \
    X(_ORBA_MoveSpeedAbsBuf, Required,                                                                                \
      (orba_i32 axisMask, orba_i32 speed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b,                 \
       orba_i32 reserved))                                                                                            \
    X(_ORBA_MoveSpeedAbsLocalBuf, Required,                                                                           \
      (orba_i32 axisMask, orba_i32 speed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b,                 \
       orba_i32 * localCount))                                                                                        \
    X(_ORBA_FlushLocalBuf, Required, (void))                                                                          \
    X(_ORBA_MoveProfileRelBuf, Required,                                                                              \
      (orba_i32 speed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b, orba_i32 reserved))                \
    X(_ORBA_MoveProfileAbsBuf, Required,                                                                              \
      (orba_i32 axisMask, orba_i32 speed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b,                 \
       orba_i32 reserved))                                                                                            \
    X(_ORBA_SwitchToBootLoaderMode, Required, (orba_i32 confirmationCode))                                            \
    X(_ORBA_RampUpAbsBuf, Required,                                                                                   \
      (orba_i32 axisMask, orba_i32 startSpeed, orba_i32 endSpeed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a,     \
       orba_i32 b))                                                                                                   \
    X(_ORBA_RampDownAbsBuf, Required,                                                                                 \
      (orba_i32 axisMask, orba_i32 startSpeed, orba_i32 endSpeed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a,     \
       orba_i32 b))                                                                                                   \
    X(_ORBA_PushPulsesData, Required, (orba_i32 count, const orba_u8* data))                                          \
    X(_ORBA_UpdateSpeed, Required, (orba_i32 speed))                                                                  \
    X(_ORBA_MoveArcXYBuf, Required,                                                                                   \
      (orba_i32 speed, orba_i32 centreX, orba_i32 centreY, orba_i32 endX, orba_i32 endY, orba_i32 clockwise))         \
    X(_ORBA_ParametersDlg, Required, (orba_i32 mode, orba_i32 readOnBoard, orba_i32 showAll, const char* title))      \
    X(_ORBA_UserEEPROMDlg, Required, (orba_i32 size))                                                                 \
    X(_ORBA_UserMBBitDlg, Optional, (void))                                                                           \
    X(_ORBA_MBControl, Optional, (orba_i32 command, orba_u8 * block))                                                 \
    X(_ORBA_CustomCommand, Required, (orba_i32 direction, orba_i32 firstRegister, orba_i32 count, orba_i32 * values)) \
    X(_ORBA_BasicControlDlg, Late, (void))                                                                            \
    X(_ORBA_ReceipeEditorDlg, Late, (void))                                                                           \
    X(_ORBA_BasicControl, Late, (orba_i32 command, orba_u8 * consoleBuffer))                                          \
    X(_ORBA_ExtSPIControl, Late, (orba_i32 count, const orba_u8* sent, orba_u8* received))

// Status selector bits of _ORBA_GetBoardStatus: one value per set bit,
// packed in ascending bit order.
enum Orba2StatusSelector {
    // Bit 0, so when set it is always values[0]. SEL_STATUS | SEL_POS_Z | SEL_INPUTS is 0x91 and
    // fills values[0] with the status, values[1] with Z and values[2] with the inputs; the array
    // needs one orba_i32 per answered bit.
    SEL_STATUS = 0x1,
    // Bit 1: with SEL_STATUS also set it lands in values[1], alone in values[0].
    SEL_BUFFER_FREE = 0x2,
    // The five position selectors are bits 2 to 6, X to B. SEL_POS_X | SEL_POS_Y | SEL_POS_Z
    // (0x1C) returns X, Y and Z in values[0] to values[2].
    SEL_POS_X = 0x4,
    SEL_POS_Y = 0x8,
    SEL_POS_Z = 0x10,
    SEL_POS_A = 0x20,
    SEL_POS_B = 0x40,
    // Bit 7, after the positions. With every selector from SEL_STATUS to SEL_INPUTS set (0xFF), it
    // is values[7].
    SEL_INPUTS = 0x80,
    // Bit 8: the probe result comes right after the inputs when both are asked for.
    SEL_PROBE_RESULT = 0x100,
    // The four analog inputs take bits 9 to 12 in order. SEL_ANALOG_IN1 | SEL_ANALOG_IN4 (0x1200)
    // gives input 1 in values[0] and input 4 in values[1].
    SEL_ANALOG_IN1 = 0x200,
    SEL_ANALOG_IN2 = 0x400,
    SEL_ANALOG_IN3 = 0x800,
    SEL_ANALOG_IN4 = 0x1000,
    // Bits 13 to 15 follow the analog inputs. Asking for SEL_THC_TARGET alone (0x2000) gives a
    // single value in values[0].
    SEL_THC_TARGET = 0x2000,
    SEL_KEYBOARD = 0x4000,
    SEL_ENCODER = 0x8000,
    // Bits 16 and 17 are answered with a value each. A caller that sets them must leave room for
    // them even if it ignores what comes back.
    SEL_RESERVED_16 = 0x10000,
    SEL_RESERVED_17 = 0x20000,
    // SEL_ANALOG_OUT1 is bit 20, and bits not in the mask take no slot. SEL_POS_X |
    // SEL_ANALOG_OUT1 (0x100004) yields exactly two values, X then analog output 1.
    SEL_ANALOG_OUT1 = 0x100000,
    // Bit 21, next to SEL_ANALOG_OUT1: both together (0x300000) give output 1 in values[0] and
    // output 2 in values[1].
    SEL_ANALOG_OUT2 = 0x200000,
    // Bit 22, the highest selector. SEL_ALL_ANSWERED sets 21 bits, 0 to 17 and 20 to 22, so a
    // values array for it needs 21 entries, and this one is values[20].
    SEL_EXT_STATUS = 0x400000,
    // Every selector the board answers with a value; bits 18 and 19 select
    // nothing.
    SEL_ALL_ANSWERED = SEL_STATUS | SEL_BUFFER_FREE | SEL_POS_X | SEL_POS_Y | SEL_POS_Z | SEL_POS_A | SEL_POS_B |
                       SEL_INPUTS | SEL_PROBE_RESULT | SEL_ANALOG_IN1 | SEL_ANALOG_IN2 | SEL_ANALOG_IN3 |
                       SEL_ANALOG_IN4 | SEL_THC_TARGET | SEL_KEYBOARD | SEL_ENCODER | SEL_RESERVED_16 |
                       SEL_RESERVED_17 | SEL_ANALOG_OUT1 | SEL_ANALOG_OUT2 | SEL_EXT_STATUS
};

// Field bits of _ORBA_GetSysInfo, packed the same way.
enum Orba2SysInfoField {
    // Bit 0, the first value whenever it is asked for. As with the status selectors, fields that
    // are not set take no slot in the values array.
    SYSINFO_BUFFER_SIZE = 0x1,
    SYSINFO_MAX_FREQUENCY = 0x2,
    // The firmware's major and minor are bits 2 and 3. SYSINFO_FIRMWARE_MAJOR |
    // SYSINFO_FIRMWARE_MINOR (0xC) returns major in values[0] and minor in values[1].
    SYSINFO_FIRMWARE_MAJOR = 0x4,
    SYSINFO_FIRMWARE_MINOR = 0x8,
    // The boot loader's pair follows at bits 4 and 5, packed after any firmware fields asked for
    // with it. 0x3C returns firmware major, firmware minor, then boot loader major and minor.
    SYSINFO_BOOTLOADER_MAJOR = 0x10,
    SYSINFO_BOOTLOADER_MINOR = 0x20,
    SYSINFO_BOARD_VERSION = 0x40,
    // Bit 7: with SYSINFO_BUFFER_SIZE also set (0x81), the buffer size comes first and the EEPROM
    // size second.
    SYSINFO_EEPROM_SIZE = 0x80,
    SYSINFO_USER_MEMORY_CELLS = 0x100,
    // The analog output and input counts, bits 9 and 10, come before the converter resolutions at
    // bits 11 and 12.
    SYSINFO_ANALOG_OUTPUTS = 0x200,
    SYSINFO_ANALOG_INPUTS = 0x400,
    SYSINFO_DAC_RESOLUTION = 0x800,
    SYSINFO_ADC_RESOLUTION = 0x1000,
    // The digital counts are the last two fields, bits 13 and 14.
    SYSINFO_DIGITAL_OUTPUTS = 0x2000,
    SYSINFO_DIGITAL_INPUTS = 0x4000,
    // Bits 0 to 14, every field above and no other. That is 15 values, with the digital input
    // count last, in values[14].
    SYSINFO_ALL_FIELDS = 0x7FFF
};

// The confirmation code that lets the board enter its boot loader.
#define ORBA2_BOOTLOADER_CODE ((orba_i32)0x5A3C96E1)

#endif

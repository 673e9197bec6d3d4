#pragma once
// The five registers of the stepper driver chip as the configuration window
// and the board's store see them: each one's name, the board parameter that
// stores its word, the word the window starts from, and its settings type
// (whose encode/decode are in register_codec.h).

#include "chip/register_codec.h"

#include <array>
#include <cstdint>

namespace chip {

// In the order of the window's status bar.
enum RegisterId : int { kDrvCtrl, kChopConf, kSmartEn, kSgcsConf, kDrvConf };
inline constexpr int kRegisterCount = 5;

struct RegisterEntry {
    const char* name;
    int32_t parameter;
    // A sound configuration to start from until the board's own words are
    // read: 1/16 step with interpolation, standard chopper, SmartEnergy on,
    // filtered StallGuard at a low current, StallGuard read-out.
    uint32_t startWord;
};

inline constexpr std::array<RegisterEntry, kRegisterCount> kRegisters = {{
    {"DRVCTRL", 134, 0x00204},
    {"CHOPCONF", 135, 0x901B4},
    {"SMARTEN", 136, 0xA8202},
    {"SGCSCONF", 137, 0xD0505},
    {"DRVCONF", 138, 0xEF010},
}};

// The order in which the words are read from the store and sent to the
// chip: the current scale and the sense voltage before the settings that
// work with them.
inline constexpr std::array<RegisterId, kRegisterCount> kTransferOrder = {kDrvCtrl, kSgcsConf, kDrvConf, kSmartEn,
                                                                          kChopConf};

// The minimum speed of Y for stall detection, stored beside the words.
inline constexpr int32_t kStallSpeedParameter = 139;

// Each register's settings type.
// clang-format off
template <RegisterId> struct SettingsOf;
template <> struct SettingsOf<kDrvCtrl> { using type = DrvCtrl; };
template <> struct SettingsOf<kChopConf> { using type = ChopConf; };
template <> struct SettingsOf<kSmartEn> { using type = SmartEn; };
template <> struct SettingsOf<kSgcsConf> { using type = SgcsConf; };
template <> struct SettingsOf<kDrvConf> { using type = DrvConf; };
// clang-format on
template <RegisterId id>
using Settings = typename SettingsOf<id>::type;

} // namespace chip

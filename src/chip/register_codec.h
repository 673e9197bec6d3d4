#pragma once
// The five configuration registers of the stepper driver chip: each setting
// as a plain value, the 20-bit word it becomes and back again.
//
// A list setting is the index of the selected item in its list below
// (kNoSelection when nothing is selected); the index is the encoding.
// Words carry their register address in the top bits, which the encoders
// always force, so a word can never be latched by the wrong register.

#include <array>
#include <cstdint>

namespace chip {

inline constexpr int kNoSelection = -1;
inline constexpr uint32_t kWordMask = 0xFFFFF;

// Address bits of each register, ORed in by its encoder.
inline constexpr uint32_t kDrvCtrlAddress = 0x00000;
inline constexpr uint32_t kChopConfAddress = 0x80000;
inline constexpr uint32_t kSmartEnAddress = 0xA0000;
inline constexpr uint32_t kSgcsConfAddress = 0xC0000;
inline constexpr uint32_t kDrvConfAddress = 0xE0000;

// Item lists, in the order that gives each item its code (UTF-8).
inline constexpr std::array<const char*, 9> kMresItems = {
    "Pas entiers",     "1/2 (400 pas)",    "1/4 (800 pas)",      "1/8 (1600 pas)",   "1/16 (3200 pas)",
    "1/32 (6400 pas)", "1/64 (12800 pas)", "1/128  (25600 pas)", "1/256 (51200 pas)"};
inline constexpr std::array<const char*, 4> kTblItems = {"16 clocks", "24 clocks", "36 clocks", "54 clocks"};
inline constexpr std::array<const char*, 2> kChmItems = {"Standard", "Const. Toff"};
inline constexpr std::array<const char*, 4> kHdecItems = {"16 clocks", "32 clocks", "48 clocks", "64 clocks"};
// The last, empty item is kept: stored words may select it, and it codes as item 8.
inline constexpr std::array<const char*, 17> kFastDecayItems = {"0 - Slow",
                                                                "1 - 32 clocks",
                                                                "2 - 64 clocks",
                                                                "3 - 96 clocks",
                                                                "4 - 128 clocks",
                                                                "5 - 160 clocks",
                                                                "6 - 192 clocks",
                                                                "7 - 224 clocks",
                                                                "8 - 256 clocks",
                                                                "9 - 288 clocks",
                                                                "10 - 320 clocks",
                                                                "11 - 352 clocks",
                                                                "12 - 384 clocks",
                                                                "13 - 416 clocks",
                                                                "14 - 448 clocks",
                                                                "15 - 480 clocks",
                                                                ""};
inline constexpr std::array<const char*, 2> kSeiminItems = {"1/2 CS", "1/4 CS"};
inline constexpr std::array<const char*, 4> kSednItems = {"32", "8", "2", "1"};
inline constexpr std::array<const char*, 5> kSeupItems = {"1", "2", "4", "8", ""};
inline constexpr std::array<const char*, 4> kSlphItems = {"0 - min", "1 - min + tc", "2 - med + tc", "3 - max"};
inline constexpr std::array<const char*, 4> kSlplItems = {"0 - min", "1 - min", "2 - med", "3 - max"};
inline constexpr std::array<const char*, 5> kT2sgItems = {"0 - 3.2µs", "1 - 1.6µs", "2 - 1.25µs", "3 - 0.8µs", ""};
inline constexpr std::array<const char*, 2> kVsenseItems = {"310mv", "165mv"};
inline constexpr std::array<const char*, 4> kRdselItems = {"0 - Microstep position", "1 - StallGuard level (10 bits)",
                                                           "2 - StallGuard and SmartEnergy level", "3 - reserved"};

// Read-out selections the tuning display asks for.
inline constexpr int kReadOutStallGuard = 1;
inline constexpr int kReadOutStallGuardAndSmartEnergy = 2;

struct DrvCtrl {
    bool intpol = false;
    bool dedge = false;
    int mres = kNoSelection; // kMresItems; no selection codes as 1/8 step
    bool operator==(const DrvCtrl&) const = default;
};

struct ChopConf {
    int tbl = kNoSelection; // kTblItems
    int chm = kNoSelection; // kChmItems: 1 is constant off time
    bool rndtf = false;
    // Standard mode
    int hdec = kNoSelection; // kHdecItems
    int hend = 0;            // -3..12
    int hstr = 1;            // 1..8
    // Constant off-time mode
    bool fdmode = false;
    int fastDecay = kNoSelection; // kFastDecayItems
    int sineWaveOffset = 0;       // -3..12
    int toff = 0;                 // 0..15, 0 disables the driver
    bool operator==(const ChopConf&) const = default;
};

struct SmartEn {
    int seimin = kNoSelection; // kSeiminItems
    int sedn = kNoSelection;   // kSednItems
    int semax = 0;             // 0..15
    int seup = kNoSelection;   // kSeupItems
    int semin = 0;             // 0..15, 0 switches SmartEnergy off
    bool operator==(const SmartEn&) const = default;
};

struct SgcsConf {
    bool sfilt = false;
    int sgt = 0; // -64..63
    int cs = 0;  // 0..31
    bool operator==(const SgcsConf&) const = default;
};

struct DrvConf {
    bool tst = false;
    int slph = kNoSelection; // kSlphItems
    int slpl = kNoSelection; // kSlplItems
    bool diss2g = false;
    int t2sg = kNoSelection; // kT2sgItems
    bool sdoff = false;
    int vsense = kNoSelection; // kVsenseItems: 1 is the 165 mV scale
    int rdsel = kNoSelection;  // kRdselItems
    bool operator==(const DrvConf&) const = default;
};

uint32_t encode(const DrvCtrl& settings);
uint32_t encode(const ChopConf& settings);
uint32_t encode(const SmartEn& settings);
uint32_t encode(const SgcsConf& settings);
uint32_t encode(const DrvConf& settings);

// Each decoder sets the settings its word carries. A DRVCTRL resolution
// outside the list leaves it unselected; CHOPCONF keeps the settings of the
// chopper mode the word does not select.
void decode(uint32_t word, DrvCtrl& settings);
void decode(uint32_t word, ChopConf& settings);
void decode(uint32_t word, SmartEn& settings);
void decode(uint32_t word, SgcsConf& settings);
void decode(uint32_t word, DrvConf& settings);

// A DRVCTRL word kept as read (its undefined bits survive) but never with
// another register's address nor bits beyond the 20 of a word.
uint32_t sanitizeDrvCtrlWord(uint32_t word);

// The DRVCONF word with its read-out selection (bits 5..4) replaced.
uint32_t withReadOut(uint32_t drvConfWord, int readOut);

// True when the word selects the 165 mV current scale.
bool uses165mVScale(uint32_t drvConfWord);

// Reply flags, bits 7..0 of every reply word.
enum ReplyFlag : uint32_t {
    kFlagSG = 0x01,   // stall detected
    kFlagOT = 0x02,   // over temperature alarm
    kFlagOTPW = 0x04, // over temperature warning
    kFlagS2GA = 0x08,
    kFlagS2GB = 0x10,
    kFlagOLA = 0x20,
    kFlagOLB = 0x40,
    kFlagSTST = 0x80, // motor at rest
};

struct ReplyReading {
    int stallGuard = 0;  // 0..1023
    int smartEnergy = 0; // 0..31, on the current-scale range
    uint32_t flags = 0;
    bool operator==(const ReplyReading&) const = default;
};

// Decodes a reply with the read-out selection sent in the same exchange.
ReplyReading decodeReply(uint32_t reply, int readOut);

} // namespace chip

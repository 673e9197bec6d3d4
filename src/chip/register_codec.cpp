#include "register_codec.h"

namespace chip {

namespace {

constexpr int kMresItemCount = static_cast<int>(kMresItems.size());
// 1/8 step: what the chip runs with when no resolution is chosen.
constexpr int kMresDefaultField = 5;

uint32_t bit(bool on, int position)
{
    return on ? (1U << position) : 0U;
}

// A list index as field bits: nothing selected codes as 0, and the bits are
// masked so that no index can reach a neighbouring field.
uint32_t listField(int index, uint32_t mask, int position)
{
    const uint32_t code = index < 0 ? 0U : static_cast<uint32_t>(index);
    return (code & mask) << position;
}

// A number plus its field offset, in unsigned arithmetic so that no value,
// however far out of range, can overflow.
uint32_t numberField(int value, uint32_t mask, int position, int offset = 0)
{
    return ((static_cast<uint32_t>(value) + static_cast<uint32_t>(offset)) & mask) << position;
}

int field(uint32_t word, int position, uint32_t mask)
{
    return static_cast<int>((word >> position) & mask);
}

bool flag(uint32_t word, int position)
{
    return ((word >> position) & 1U) != 0;
}

} // namespace

uint32_t encode(const DrvCtrl& s)
{
    const uint32_t mres = s.mres < 0 ? kMresDefaultField : ((8U - static_cast<uint32_t>(s.mres)) & 0xFU);
    return kDrvCtrlAddress | bit(s.intpol, 9) | bit(s.dedge, 8) | mres;
}

uint32_t encode(const ChopConf& s)
{
    uint32_t word =
        listField(s.tbl, 0x3, 15) | listField(s.chm, 0x1, 14) | bit(s.rndtf, 13) | numberField(s.toff, 0xF, 0);
    if (s.chm == 1) {
        // Constant off time: the fast decay time is split, bit 3 above the offset.
        const uint32_t fastDecay = s.fastDecay < 0 ? 0U : static_cast<uint32_t>(s.fastDecay);
        word |= bit(s.fdmode, 12) | bit(fastDecay > 7, 11) | numberField(s.sineWaveOffset, 0xF, 7, 3) |
                ((fastDecay & 0x7) << 4);
    } else {
        word |= listField(s.hdec, 0x3, 11) | numberField(s.hend, 0xF, 7, 3) | numberField(s.hstr, 0x7, 4, -1);
    }
    return kChopConfAddress | word;
}

uint32_t encode(const SmartEn& s)
{
    return kSmartEnAddress | listField(s.seimin, 0x1, 15) | listField(s.sedn, 0x3, 13) | numberField(s.semax, 0xF, 8) |
           listField(s.seup, 0x3, 5) | numberField(s.semin, 0xF, 0);
}

uint32_t encode(const SgcsConf& s)
{
    // Seven-bit two's complement threshold.
    const uint32_t sgt = (static_cast<uint32_t>(s.sgt) * 256U) & 0x7F00U;
    return kSgcsConfAddress | bit(s.sfilt, 16) | sgt | numberField(s.cs, 0x1F, 0);
}

uint32_t encode(const DrvConf& s)
{
    return kDrvConfAddress | bit(s.tst, 16) | listField(s.slph, 0x3, 14) | listField(s.slpl, 0x3, 12) |
           bit(s.diss2g, 10) | listField(s.t2sg, 0x3, 8) | bit(s.sdoff, 7) | listField(s.vsense, 0x1, 6) |
           listField(s.rdsel, 0x3, 4);
}

void decode(uint32_t word, DrvCtrl& s)
{
    s.intpol = flag(word, 9);
    s.dedge = flag(word, 8);
    const int index = 8 - field(word, 0, 0x1F);
    s.mres = index >= 0 && index < kMresItemCount ? index : kNoSelection;
}

void decode(uint32_t word, ChopConf& s)
{
    s.tbl = field(word, 15, 0x3);
    s.chm = field(word, 14, 0x1);
    s.rndtf = flag(word, 13);
    s.toff = field(word, 0, 0xF);
    if (s.chm == 0) {
        s.hdec = field(word, 11, 0x3);
        s.hend = field(word, 7, 0xF) - 3;
        s.hstr = field(word, 4, 0x7) + 1;
    } else {
        s.fdmode = flag(word, 12);
        s.sineWaveOffset = field(word, 7, 0xF) - 3;
        s.fastDecay = field(word, 4, 0x7) + 8 * field(word, 11, 0x1);
    }
}

void decode(uint32_t word, SmartEn& s)
{
    s.seimin = field(word, 15, 0x1);
    s.sedn = field(word, 13, 0x3);
    s.semax = field(word, 8, 0xF);
    s.seup = field(word, 5, 0x3);
    s.semin = field(word, 0, 0xF);
}

void decode(uint32_t word, SgcsConf& s)
{
    s.sfilt = flag(word, 16);
    const int sgt = field(word, 8, 0x7F);
    s.sgt = sgt >= 64 ? sgt - 128 : sgt;
    s.cs = field(word, 0, 0x1F);
}

void decode(uint32_t word, DrvConf& s)
{
    s.tst = flag(word, 16);
    s.slph = field(word, 14, 0x3);
    s.slpl = field(word, 12, 0x3);
    s.diss2g = flag(word, 10);
    s.t2sg = field(word, 8, 0x3);
    s.sdoff = flag(word, 7);
    s.vsense = field(word, 6, 0x1);
    s.rdsel = field(word, 4, 0x3);
}

uint32_t sanitizeDrvCtrlWord(uint32_t word)
{
    return (word & 0x3FFFFU) | kDrvCtrlAddress;
}

uint32_t withReadOut(uint32_t drvConfWord, int readOut)
{
    return (drvConfWord & ~0x30U) | ((static_cast<uint32_t>(readOut) & 0x3U) << 4);
}

bool uses165mVScale(uint32_t drvConfWord)
{
    return flag(drvConfWord, 6);
}

ReplyReading decodeReply(uint32_t reply, int readOut)
{
    ReplyReading reading;
    reply &= kWordMask;
    reading.flags = reply & 0xFFU;
    if (readOut == kReadOutStallGuardAndSmartEnergy) {
        // Only the five high bits of StallGuard, scaled back to ten bits.
        reading.stallGuard = static_cast<int>(reply >> 15) * 32;
        reading.smartEnergy = field(reply, 10, 0x1F);
    } else {
        reading.stallGuard = static_cast<int>(reply >> 10);
    }
    return reading;
}

} // namespace chip

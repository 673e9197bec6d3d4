// The Basic console input and the stepper driver chip.
#include "context.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vb {

// The console input takes what fits; what does not fit is lost and raises
// the RX overrun flag. 0x03 stops the running program at once; a line "RUN"
// starts it, so that the "Basic Running" lamp can be watched both ways.
void Context::consoleReceive(const uint8_t* bytes, int count)
{
    const int accepted = std::min(count, consoleFree());
    if (accepted < count)
        rxOverrun = true;
    for (int i = 0; i < accepted; ++i) {
        const uint8_t b = bytes[i];
        consoleLog.push_back(static_cast<char>(b));
        if (consoleLog.size() > kConsoleLogBytes)
            consoleLog.pop_front();
        if (b == 0x03) {
            basicRunning = false;
            consoleLine.clear();
        } else if (b == '\r' || b == '\n') {
            std::string word;
            for (char ch : consoleLine)
                if (!std::isspace(static_cast<unsigned char>(ch)))
                    word += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (word == "RUN")
                basicRunning = true;
            consoleLine.clear();
        } else if (consoleLine.size() < 256) {
            consoleLine += static_cast<char>(b);
        }
    }
    consoleUsed += accepted;
}

// StallGuard reading of the Y motor: high at rest, falling with speed and
// reaching 0 (a stall) at the scenario's stall speed; the SGT threshold of
// SGCSCONF shifts it by 16 per step as on the real chip.
int32_t Context::stallGuard() const
{
    int sgt = static_cast<int>((chip[3] >> 8) & 0x7F);
    if (sgt >= 64)
        sgt -= 128;
    const double base = static_cast<double>(scenario.stallGuardAtRest) + 16.0 * sgt;
    const double speed = std::fabs(axes[1].vel);
    const double load = std::min(speed / static_cast<double>(scenario.stallSpeed), 1.0);
    const double value = base * (1.0 - load);
    return static_cast<int32_t>(std::clamp(std::lround(value), 0L, 1023L));
}

uint32_t Context::chipExchange(uint32_t word)
{
    word &= 0xFFFFF;
    const int index = (word & 0x80000) == 0 ? 0 : 1 + static_cast<int>((word >> 17) & 3);
    chip[index] = word;

    const int32_t sg = stallGuard();
    const int cs = static_cast<int>(chip[3] & 0x1F);
    const int semin = static_cast<int>(chip[2] & 0xF);
    const int semax = static_cast<int>((chip[2] >> 8) & 0xF);
    const bool quarter = (chip[2] >> 15) & 1U;
    // SmartEnergy: full current under load, reduced current when lightly loaded.
    int se = cs;
    if (semin != 0) {
        const int minimum = quarter ? cs / 4 : cs / 2;
        const int low = 32 * semin;
        const int high = 32 * (semin + semax + 1);
        if (sg >= high)
            se = minimum;
        else if (sg > low)
            se = cs - (cs - minimum) * (sg - low) / (high - low);
    }

    uint32_t measurement = 0;
    switch ((chip[4] >> 4) & 3) {
    case 0:
        measurement = static_cast<uint32_t>(axes[1].pos) & 0x3FF; // microstep position
        break;
    case 1:
        measurement = static_cast<uint32_t>(sg);
        break;
    case 2:
        measurement = (static_cast<uint32_t>(sg >> 5) << 5) | static_cast<uint32_t>(se);
        break;
    default:
        break;
    }
    const bool atRest = axes[1].vel == 0;
    uint32_t flags = chipFlags & 0x7E;
    if (atRest)
        flags |= 0x80; // STST
    else if (sg == 0)
        flags |= 0x01; // SG: stall
    return (measurement << 10) | flags;
}

} // namespace vb

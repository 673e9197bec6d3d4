/*
 * Turns INI text into a Scenario and refuses the whole file on any malformed line, unknown section
 * or key, or out-of-range value. checkLines screens the raw lines first, SimpleIni then splits
 * them, and parseScenario walks the sections with [board] first, handing each lowercased key and
 * its value to applyKey. applyKey handles the special keys itself and the plain integer keys
 * through the kIntKeys table, reading every number with parseInteger. Results collect in a fresh
 * Scenario that replaces the caller's only when everything succeeded. scenarioFromEnvironment
 * wraps this for the file named by an environment variable and falls back to the defaults with a
 * warning.
 */
#include "scenario.h"

#include "entry_names.h"

#include "ini.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vb {

namespace {

// One table row: where a plain integer key lives, which Scenario field it writes through a member
// pointer, and the inclusive range it accepts.
struct IntKey {
    const char* section;
    const char* key;
    int64_t Scenario::*member;
    int64_t min;
    int64_t max;
};

constexpr int64_t kI32Min = INT32_MIN;
constexpr int64_t kI32Max = INT32_MAX;
constexpr int64_t kU32Max = UINT32_MAX;
// One day in milliseconds; the fault times accept up to a year, and -1 leaves them off.
constexpr int64_t kDay = 86400000;

// Masks accept the whole unsigned range so that 0xFFFFFFFF can be written.
const IntKey kIntKeys[] = {
    {"board", "plugged", &Scenario::plugged, 0, 1},
    {"board", "board_version", &Scenario::boardVersion, kI32Min, kI32Max},
    {"board", "firmware_major", &Scenario::firmwareMajor, kI32Min, kI32Max},
    {"board", "firmware_minor", &Scenario::firmwareMinor, kI32Min, kI32Max},
    {"board", "bootloader_major", &Scenario::bootloaderMajor, kI32Min, kI32Max},
    {"board", "bootloader_minor", &Scenario::bootloaderMinor, kI32Min, kI32Max},
    {"board", "buffer_size", &Scenario::bufferSize, 1, 100000},
    {"board", "max_frequency", &Scenario::maxFrequency, 1, 10000000},
    {"board", "eeprom_size", &Scenario::eepromSize, 0, 1 << 20},
    {"board", "user_memory_cells", &Scenario::userMemoryCells, 0, 1 << 16},
    {"board", "parameter_count", &Scenario::parameterCount, 0, 1 << 16},
    {"board", "locked", &Scenario::locked, 0, 1},
    {"board", "probe_contact_after", &Scenario::probeContactAfter, kI32Min, kI32Max},
    {"board", "serial_number", &Scenario::serialNumber, kI32Min, kI32Max},
    {"board", "enabled", &Scenario::enabled, 0, 1},
    {"board", "analog_outputs", &Scenario::analogOutputs, 0, 2},
    {"board", "analog_inputs", &Scenario::analogInputs, 0, 4},
    {"board", "dac_resolution", &Scenario::dacResolution, 0, 32},
    {"board", "adc_resolution", &Scenario::adcResolution, 0, 32},
    {"board", "digital_outputs", &Scenario::digitalOutputs, 0, 32},
    {"board", "digital_inputs", &Scenario::digitalInputs, 0, 32},
    {"board", "dll_version", &Scenario::dllVersion, kI32Min, kI32Max},
    {"board", "call_latency_us", &Scenario::callLatencyUs, 0, 1000000},
    {"faults", "call_latency_us", &Scenario::callLatencyUs, 0, 1000000},
    {"board", "bootloader_ms", &Scenario::bootloaderMs, 0, 600000},
    {"board", "dialog_ms", &Scenario::dialogMs, 0, 3600000},
    {"io", "inputs", &Scenario::inputs, kI32Min, kU32Max},
    {"io", "outputs", &Scenario::outputs, kI32Min, kU32Max},
    {"io", "analog_out1", &Scenario::analogOut1, 0, 1023},
    {"io", "analog_out2", &Scenario::analogOut2, 0, 1023},
    {"io", "thc_target", &Scenario::thcTarget, 0, 1023},
    {"io", "override", &Scenario::overrideValue, 1, 1000},
    {"io", "keyboard", &Scenario::keyboard, kI32Min, kU32Max},
    {"io", "encoder", &Scenario::encoder, kI32Min, kI32Max},
    {"io", "live_patterns", &Scenario::livePatterns, 0, 1},
    {"io", "loopback", &Scenario::loopback, 0, 1},
    {"basic", "running", &Scenario::basicRunning, 0, 1},
    {"basic", "console_size", &Scenario::consoleSize, 1, 65535},
    {"basic", "console_drain_per_s", &Scenario::consoleDrainPerS, 0, 10000000},
    {"driver_chip", "flags", &Scenario::chipFlags, 0, 0x7E},
    {"driver_chip", "stall_speed", &Scenario::stallSpeed, 1, 10000000},
    {"driver_chip", "stallguard_at_rest", &Scenario::stallGuardAtRest, 0, 1023},
    {"faults", "dialogs_ignore_quit", &Scenario::dialogsIgnoreQuit, 0, 1},
    {"faults", "unplug_at_ms", &Scenario::unplugAtMs, -1, kDay * 365},
    {"faults", "replug_at_ms", &Scenario::replugAtMs, -1, kDay * 365},
};

// The only section names accepted, matched after lowercasing; "parameters" is handled by applyKey,
// not by kIntKeys.
const char* const kSections[] = {"board", "io", "basic", "driver_chip", "faults", "parameters"};

// Decimal (leading zeros and all: "0100" is a hundred, never octal) or
// hexadecimal after "0x", with an optional sign and blanks around.
bool parseInteger(const char* text, int64_t& value)
{
    // Example: "  -0x1F " skips the blanks, takes the sign, switches to base 16 and yields -31.
    // "0x" without digits, a lone sign, or trailing text is refused.
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    // Far beyond every range a key accepts, and far from overflowing.
    constexpr uint64_t kLimit = uint64_t(1) << 62;
    uint64_t magnitude = 0;
    const char* digits = text;
    for (;; ++text) {
        int digit = 0;
        if (*text >= '0' && *text <= '9')
            digit = *text - '0';
        else if (base == 16 && *text >= 'a' && *text <= 'f')
            digit = *text - 'a' + 10;
        else if (base == 16 && *text >= 'A' && *text <= 'F')
            digit = *text - 'A' + 10;
        else
            break;
        magnitude = magnitude * uint64_t(base) + uint64_t(digit);
        // Any accepted magnitude is at most 2^62, so negating it below always fits in int64.
        if (magnitude > kLimit)
            return false;
    }
    if (text == digits)
        return false;
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text != '\0')
        return false;
    value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    return true;
}

// ASCII-only lowercasing; other bytes pass through unchanged.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Strips blanks, tabs and carriage returns at both ends; an all-blank string becomes empty.
std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// SimpleIni skips lines it does not understand; a scenario with a typo must
// be refused instead, so every line is checked first.
bool checkLines(const std::string& text, std::string& error)
{
    int number = 0;
    for (std::size_t start = 0; start < text.size();) {
        // Lines end as the INI library ends them: "\r\n", "\n" or a lone "\r",
        // so that each line it reads has been checked here.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // On a last line without an ending, end equals the size and start passes it, which ends
        // the loop.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++number;
        const std::string t = trim(line);
        // Comment lines start with ';' or '#' once trimmed.
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        if (t[0] == '[') {
            if (t.back() != ']') {
                error = "line " + std::to_string(number) + ": unterminated section \"" + t + "\"";
                return false;
            }
            continue;
        }
        const auto eq = t.find('=');
        // A line such as "=5" with an empty key is refused too; an empty value passes here and is
        // left to applyKey.
        if (eq == std::string::npos || trim(t.substr(0, eq)).empty()) {
            error = "line " + std::to_string(number) + ": expected key=value, got \"" + t + "\"";
            return false;
        }
    }
    return true;
}

// Checks and stores one key. Section and key arrive lowercased, the value as SimpleIni returned
// it. The dedicated branches come first, then kIntKeys, whose first matching row wins;
// call_latency_us is accepted in both [board] and [faults] and writes the same field.
bool applyKey(Scenario& s, const std::string& section, const std::string& key, const std::string& value,
              std::string& error)
{
    const auto bad = [&](const std::string& why) {
        error = "[" + section + "] " + key + "=" + value + ": " + why;
        return false;
    };
    if (section == "parameters") {
        int64_t number = 0;
        int64_t v = 0;
        // parameterCount must already hold its final value, which is why [board] is parsed first;
        // with a parameter_count of 0 every parameter number is refused.
        if (!parseInteger(key.c_str(), number) || number < 0 || number >= s.parameterCount)
            return bad("parameter number must be 0.." + std::to_string(s.parameterCount - 1));
        if (!parseInteger(value.c_str(), v) || v < kI32Min || v > kU32Max)
            return bad("not a 32-bit integer");
        // Values above INT32_MAX wrap through uint32, so 0xFFFFFFFF is stored as -1.
        s.parameters[static_cast<int>(number)] = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }
    if (section == "board" && key == "store_file") {
        s.storeFile = value;
        return true;
    }
    if (section == "faults" && (key == "fail" || key == "hang")) {
        std::vector<std::string>& entries = key == "fail" ? s.fail : s.hang;
        std::istringstream names(value);
        std::string name;
        // Names are separated by whitespace; each is checked and appended, so the same name may
        // appear twice.
        while (names >> name) {
            if (!isEntryPointName(name))
                return bad("\"" + name + "\" is not an entry point");
            entries.push_back(name);
        }
        return true;
    }
    // analog_in1 to analog_in4 fill analogIn[0] to analogIn[3] with a fixed reading in 0..1023.
    for (int n = 1; n <= 4; ++n) {
        if (section == "io" && key == "analog_in" + std::to_string(n)) {
            int64_t v = 0;
            if (!parseInteger(value.c_str(), v) || v < 0 || v > 1023)
                return bad("expected an integer in 0..1023");
            s.analogIn[n - 1] = v;
            return true;
        }
    }
    for (const IntKey& k : kIntKeys) {
        if (section != k.section || key != k.key)
            continue;
        int64_t v = 0;
        if (!parseInteger(value.c_str(), v) || v < k.min || v > k.max)
            return bad("expected an integer in " + std::to_string(k.min) + ".." + std::to_string(k.max));
        s.*k.member = v;
        return true;
    }
    // Reached when no branch or table row matched, including a known section with a misspelt key.
    error = "unknown key \"" + key + "\" in [" + section + "]";
    return false;
}

} // namespace

// Reads in 4 KiB chunks and appends, so contents should start empty; the result reflects read
// errors reported by ferror, not only the open.
bool readFile(const char* path, std::string& contents)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        contents.append(chunk, n);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// Accepted when entryIndex returns a non-negative index.
bool isEntryPointName(const std::string& name)
{
    return entryIndex(name.c_str()) >= 0;
}

// Flushed at once so the line appears even if the process hangs or ends abruptly afterwards.
void warn(const std::string& message)
{
    std::fprintf(stderr, "ORBA2 (virtual board): %s\n", message.c_str());
    std::fflush(stderr);
}

bool parseScenario(const std::string& text, Scenario& scenario, std::string& error)
{
    // Defaults are written first so that a failure on any path leaves the caller's scenario at
    // them; the results collect in parsed and are copied over only at the end.
    scenario = Scenario{};
    if (!checkLines(text, error))
        return false;

    CSimpleIniA ini;
    // With multi-key off, each section holds one value per key.
    ini.SetMultiKey(false);
    if (ini.LoadData(text.data(), text.size()) < 0) {
        error = "cannot be parsed as INI";
        return false;
    }

    Scenario parsed;
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    // TNamesDepend is a std::list, whose sort is stable: after the load-order sort, the second
    // sort moves [board] to the front and keeps the other sections in file order.
    sections.sort(CSimpleIniA::Entry::LoadOrder());
    // [board] first: parameter numbers are checked against parameter_count.
    sections.sort([](const CSimpleIniA::Entry& a, const CSimpleIniA::Entry& b) {
        return lower(a.pItem) == "board" && lower(b.pItem) != "board";
    });
    for (const auto& sectionEntry : sections) {
        const std::string section = lower(sectionEntry.pItem);
        bool known = false;
        for (const char* name : kSections)
            known = known || section == name;
        if (!known) {
            CSimpleIniA::TNamesDepend keys;
            ini.GetAllKeys(sectionEntry.pItem, keys);
            // Keys before any [section] land in the section with an empty name; that section is
            // skipped only when it holds no keys.
            if (section.empty() && keys.empty())
                continue;
            error = section.empty() ? "keys before the first [section]" : "unknown section [" + section + "]";
            return false;
        }
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(sectionEntry.pItem, keys);
        keys.sort(CSimpleIniA::Entry::LoadOrder());
        for (const auto& keyEntry : keys) {
            const char* value = ini.GetValue(sectionEntry.pItem, keyEntry.pItem, "");
            // Keys are applied in file order, so the first bad key is the one reported.
            if (!applyKey(parsed, section, lower(keyEntry.pItem), value, error))
                return false;
        }
    }
    scenario = parsed;
    return true;
}

bool scenarioFromEnvironment(Scenario& scenario)
{
    scenario = Scenario{};
    // An unset or empty variable is no error: the defaults stand and true is returned.
    const char* path = std::getenv("ORBA2_SIM_CONFIG");
    if (path == nullptr || *path == '\0')
        return true;
    std::string contents;
    if (!readFile(path, contents)) {
        warn(std::string("scenario ") + path + ": cannot be read; using the defaults");
        return false;
    }
    std::string error;
    if (!parseScenario(contents, scenario, error)) {
        warn(std::string("scenario ") + path + ": " + error + "; using the defaults");
        return false;
    }
    return true;
}

} // namespace vb

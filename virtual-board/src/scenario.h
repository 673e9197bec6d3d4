// The scenario: what a user or a test says about the simulated board.
#ifndef VB_SCENARIO_H
#define VB_SCENARIO_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vb {

struct Scenario {
    // [board]
    int64_t plugged = 1;
    int64_t boardVersion = 201;
    int64_t firmwareMajor = 2;
    int64_t firmwareMinor = 14;
    int64_t bootloaderMajor = 1;
    int64_t bootloaderMinor = 3;
    int64_t bufferSize = 1000;
    int64_t maxFrequency = 200000;
    int64_t eepromSize = 1024;
    int64_t userMemoryCells = 64;
    int64_t parameterCount = 400;
    int64_t locked = 1;
    int64_t probeContactAfter = 20000;
    int64_t serialNumber = 20001;
    int64_t enabled = 1;
    int64_t analogOutputs = 2;
    int64_t analogInputs = 4;
    int64_t dacResolution = 10;
    int64_t adcResolution = 10;
    int64_t digitalOutputs = 32;
    int64_t digitalInputs = 32;
    int64_t dllVersion = 100;
    int64_t callLatencyUs = 0;
    int64_t bootloaderMs = 3000;
    int64_t dialogMs = 0;          // > 0: a library dialog closes itself after this long
    int64_t dialogsIgnoreQuit = 0; // 1: a library dialog's loop does not end when the host's loops are told to
    std::string storeFile;

    // [io]
    int64_t inputs = 0;
    int64_t outputs = 0;
    int64_t analogOut1 = 0;
    int64_t analogOut2 = 0;
    int64_t analogIn[4] = {-1, -1, -1, -1}; // -1: follows its wave
    int64_t thcTarget = 0;
    int64_t overrideValue = 100;
    int64_t keyboard = 0;
    int64_t encoder = 0;
    int64_t livePatterns = 1;
    int64_t loopback = 0; // 1: outputs 1-16 drive inputs 17-32, as a bench's loopback plug

    // [basic]
    int64_t basicRunning = 0;
    int64_t consoleSize = 256;
    int64_t consoleDrainPerS = 1000;

    // [driver_chip]
    int64_t chipFlags = 0;
    int64_t stallSpeed = 150000;
    int64_t stallGuardAtRest = 600;

    // [faults]
    std::vector<std::string> fail;
    std::vector<std::string> hang; // calls of these never return
    int64_t unplugAtMs = -1;
    int64_t replugAtMs = -1;

    // [parameters]
    std::map<int, int32_t> parameters;
};

// Parses INI text. On error returns false with a one-line reason in error
// and leaves scenario at the defaults.
bool parseScenario(const std::string& text, Scenario& scenario, std::string& error);

// Reads ORBA2_SIM_CONFIG. A missing variable gives the defaults silently; a
// bad file gives the defaults and one line on stderr. Returns false when bad.
bool scenarioFromEnvironment(Scenario& scenario);

// One line on stderr, prefixed so the user knows who speaks.
void warn(const std::string& message);

bool isEntryPointName(const std::string& name);

// Whole file into contents; false when it cannot be read (a directory too).
bool readFile(const char* path, std::string& contents);

} // namespace vb

#endif

// The virtual board's scenario parser: any text gives a scenario or one line
// of reason, never a crash.

#include "scenario.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    vb::Scenario scenario;
    std::string error;
    // A refusal gives its reason, on one line.
    if (!vb::parseScenario(text, scenario, error) && (error.empty() || error.find('\n') != std::string::npos)) {
        std::fprintf(stderr, "reason: \"%s\"\n", error.c_str());
        std::abort();
    }
    return 0;
}

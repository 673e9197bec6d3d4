#pragma once
// What a bridge test runs against, from its environment (see CMakeLists.txt):
// the helper command, the virtual board and the test library it hosts, and
// the same libraries built for this program, to load in it for comparison.

#include <QString>
#include <QtGlobal>

namespace bridge_under_test {

// The helper, behind its launcher if any.
inline QString command()
{
    return qEnvironmentVariable("ORBA2_TEST_BRIDGE");
}

// The virtual board built for the helper.
inline QString library()
{
    return qEnvironmentVariable("ORBA2_TEST_LIBRARY");
}

// The bridge tests' own library built for the helper; empty when there is
// none for its system.
inline QString fixture()
{
    return qEnvironmentVariable("ORBA2_TEST_FIXTURE");
}

// Whether the helper's build shows the library's dialogs in a real event
// loop (the builds without a toolkit have none to show).
inline bool showsDialogs()
{
    return qEnvironmentVariable("ORBA2_TEST_DIALOGS") == QLatin1String("1");
}

// Whether those dialogs appear on this test's X display (DISPLAY), where
// real keys can be typed in them; the native helper's, under the suite's
// offscreen platform, do not.
inline bool dialogsOnTheDisplay()
{
    return showsDialogs() && qEnvironmentVariable("ORBA2_TEST_DIALOGS_ON_DISPLAY") == QLatin1String("1");
}

inline QString directLibrary()
{
    return qEnvironmentVariable("ORBA2_TEST_DIRECT_LIBRARY");
}

inline QString directFixture()
{
    return qEnvironmentVariable("ORBA2_TEST_DIRECT_FIXTURE");
}

} // namespace bridge_under_test

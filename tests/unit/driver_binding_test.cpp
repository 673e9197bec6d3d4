/*
 * These tests check how a driver library's entry points are bound to global function pointers
 * through a fake DriverLoader. bindDriverLibrary loads the library and resolves each name of the
 * ORBA2_ENTRY_POINTS list in list order. It reports a failed load or a missing required name with
 * one message box, leaves optional names null without a word, and registers with id 99. The
 * fixture captures each message as "caption|text", and TearDown releases the library so that the
 * global pointers are null again for the next test.
 */
#include "board/driver_binding.h"
#include "board/entry_points.h"
#include "support/message_service.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// This is a global because a plain function pointer can't capture; SetUp clears it.
std::vector<int32_t> registeredIds;

int32_t fakeSetUserApplicationID(int32_t id)
{
    registeredIds.push_back(id);
    return 1;
}

int32_t fakeDisconnect()
{
    return 1;
}

// Stands in for anything else the library exports; binding never calls it.
void fakeEntry() {}

// The fake records every name asked for and returns null for hidden names. The two entries that
// binding calls get working fakes, and every other name gets a harmless stub. It also counts
// unloads.
class FakeLoader final : public board::DriverLoader {
public:
    bool loadable = true;
    std::set<std::string> hidden;
    std::vector<std::string> looked;
    int unloads = 0;

    bool load() override { return loadable; }
    void* resolve(const char* name) override
    {
        looked.emplace_back(name);
        if (hidden.count(name) != 0)
            return nullptr;
        if (std::string(name) == "_ORBA_SetUserApplicationID")
            return reinterpret_cast<void*>(&fakeSetUserApplicationID);
        if (std::string(name) == "_ORBA_Disconnect")
            return reinterpret_cast<void*>(&fakeDisconnect);
        return reinterpret_cast<void*>(&fakeEntry);
    }
    void unload() override { ++unloads; }
};

std::vector<std::string> allNames()
{
    std::vector<std::string> names;
// ORBA2_ENTRY_POINTS expands the given macro once per entry point as (name, group, params), so
// this collects each name as a string in list order.
#define ORBA2_NAME(name, group, params) names.emplace_back(#name);
    ORBA2_ENTRY_POINTS(ORBA2_NAME)
#undef ORBA2_NAME
    return names;
}

std::vector<std::string> boundNames()
{
    std::vector<std::string> names;
// Here the name expands to the bound global pointer itself, so only entries that are non-null
// right now are collected.
#define ORBA2_BOUND(name, group, params) \
    if (name != nullptr)                 \
        names.emplace_back(#name);
    ORBA2_ENTRY_POINTS(ORBA2_BOUND)
#undef ORBA2_BOUND
    return names;
}

class DriverBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registeredIds.clear();
        // Replaces the message handler so that no box is shown and each message is recorded; the
        // previous handler is restored in TearDown.
        previous_ = support::setMessageHandler(
            [this](const QString& text, const QString& caption, support::MessageButtons, support::MessageIcon) {
                messages.push_back((caption + QLatin1Char('|') + text).toStdString());
                return support::MessageAnswer::Ok;
            });
    }
    void TearDown() override
    {
        board::ReleaseDriverLibrary();
        support::setMessageHandler(previous_);
    }

    std::vector<std::string> messages;
    FakeLoader loader;

private:
    support::MessageHandler previous_;
};

// The expected messages keep their "\r\n" line ends as the handler receives them.
const std::string kLoadError = "Error|Error loading ORBA2.dll\r\n";
const std::string kVersionError = "Error|Erreur de version DLL ORBA2.\r\nGetProcAddress Error\r\n";

TEST_F(DriverBindingTest, CompleteLibraryBindsAllNamesInOrderAndRegisters99)
{
    board::bindDriverLibrary(loader);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(loader.looked, allNames());
    // All 69 names are looked up and all 69 are bound.
    EXPECT_EQ(loader.looked.size(), 69u);
    EXPECT_EQ(boundNames().size(), 69u);
    EXPECT_EQ(registeredIds, std::vector<int32_t>{99});
}

TEST_F(DriverBindingTest, MissingLibraryShowsOneMessageAndLeavesEveryEntryNull)
{
    loader.loadable = false;
    board::bindDriverLibrary(loader);
    EXPECT_EQ(messages, std::vector<std::string>{kLoadError});
    EXPECT_TRUE(loader.looked.empty());
    EXPECT_TRUE(boundNames().empty());
    EXPECT_TRUE(registeredIds.empty());
    EXPECT_FALSE(board::isDriverLibraryLoaded());
    // An absent entry point is a failed call, never a jump through null.
    int32_t values[3] = {7, 7, 7};
    // With the pointer null, driverCall returns 0 and leaves the values untouched at 7.
    EXPECT_EQ(board::driverCall(_ORBA_GetSysInfo, 0x4C, values), 0);
    EXPECT_EQ(values[0], 7);
}

TEST_F(DriverBindingTest, MissingRequiredNameShowsVersionMessageOnceAndStillBindsTheRest)
{
    // Two required names missing give a single version message, not one per name, and 69 - 2 = 67
    // entries stay bound.
    loader.hidden = {"_ORBA_CustomCommand", "_ORBA_GetDLLVersion"};
    board::bindDriverLibrary(loader);
    EXPECT_EQ(messages, std::vector<std::string>{kVersionError});
    EXPECT_EQ(loader.looked, allNames());
    EXPECT_EQ(_ORBA_CustomCommand, nullptr);
    EXPECT_NE(_ORBA_MBControl, nullptr);
    EXPECT_NE(_ORBA_UserMBBitDlg, nullptr);
    EXPECT_NE(_ORBA_BasicControl, nullptr);
    EXPECT_NE(_ORBA_ExtSPIControl, nullptr);
    EXPECT_EQ(boundNames().size(), 67u);
    EXPECT_EQ(registeredIds, std::vector<int32_t>{99});
}

TEST_F(DriverBindingTest, OptionalNamesMayBeMissingSilently)
{
    // Hiding these seven names shows no message and leaves 69 - 7 = 62 entries bound.
    loader.hidden = {"_ORBA_SetTHCStateBuf",   "_ORBA_UserMBBitDlg", "_ORBA_MBControl",    "_ORBA_BasicControlDlg",
                     "_ORBA_ReceipeEditorDlg", "_ORBA_BasicControl", "_ORBA_ExtSPIControl"};
    board::bindDriverLibrary(loader);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(boundNames().size(), 62u);
    EXPECT_EQ(registeredIds, std::vector<int32_t>{99});
}

TEST_F(DriverBindingTest, MissingRegistrationEntryIsNotCalled)
{
    // Without the registration entry, the version message appears and registration is skipped
    // rather than called through null.
    loader.hidden = {"_ORBA_SetUserApplicationID"};
    board::bindDriverLibrary(loader);
    EXPECT_EQ(messages, std::vector<std::string>{kVersionError});
    EXPECT_TRUE(registeredIds.empty());
}

TEST_F(DriverBindingTest, ReleaseUnloadsAndClearsTheTable)
{
    board::bindDriverLibrary(loader);
    // Release unloads exactly once and sets every pointer back to null.
    board::ReleaseDriverLibrary();
    EXPECT_EQ(loader.unloads, 1);
    EXPECT_TRUE(boundNames().empty());
    EXPECT_FALSE(board::isDriverLibraryLoaded());
}

} // namespace

#include "script_functions.h"

#include "interpreter.h"
#include "lua_api.h"
#include "lua_text.h"

#include "board/entry_points.h"
#include "support/message_service.h"
#include "support/precision_timer.h"

#include <cmath>
#include <cstdio>

// The functions below run inside Lua calls, and Lua raises errors with
// longjmp: they keep no C++ object with a destructor alive across a Lua API
// call, check arguments with lua_is* rather than luaL_check*, and push their
// results last.

namespace script {

int32_t toInt32(double value)
{
    if (!std::isfinite(value))
        return 0;
    double rounded = std::round(value); // halves away from zero ...
    if (std::fabs(value - std::trunc(value)) == 0.5)
        rounded = 2.0 * std::round(value / 2.0); // ... unless exactly half: to the even one
    constexpr double kTwoTo32 = 4294967296.0;
    double wrapped = std::fmod(rounded, kTwoTo32);
    if (wrapped < 0)
        wrapped += kTwoTo32;
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

namespace {

constexpr const char* kScriptMessage = "Script Message";

// Restarts the watchdog of the running code when its policy asks for it at
// this kind of event.
void restartWatchdogIf(lua_State* L, bool Watchdog::*when)
{
    const Interpreter* self = Interpreter::fromState(L);
    if (self != nullptr && self->watchdog() != nullptr && self->watchdog()->*when)
        restartWatchdog(L);
}

// Shows one box. The QStrings live and die inside this frame, before the
// caller touches Lua again.
void showBox(lua_State* L, const QString& text, const char* caption)
{
    support::showMessage(text, QString::fromUtf8(caption));
    restartWatchdogIf(L, &Watchdog::restartAfterBox);
}

// A driver call made for a script: a call the board answered shows the
// script is working with the board, not spinning. The entry point is the
// table's own pointer, by reference: the journal knows it by its place.
template <typename... Params, typename... Args>
int32_t boardCall(lua_State* L, int32_t (*const& entry)(Params...), Args... args)
{
    // A script that waits on the board in a loop would otherwise reach the
    // hook, and let the stop through, only every few hundred calls. A
    // stopped script ends before it sees this answer.
    if (Interpreter* self = Interpreter::fromState(L); self != nullptr && !self->beforeBoardCall(L))
        return 1;
    const int32_t result = board::driverCall(entry, args...);
    if (result != 0)
        restartWatchdogIf(L, &Watchdog::restartOnBoardCall);
    return result;
}

// Counts a failure for the interpreter's caller, then shows it.
void showReport(lua_State* L, const char* text, const char* caption)
{
    const QString shown = QString::fromUtf8(text);
    if (Interpreter* self = Interpreter::fromState(L))
        self->noteErrorReport(QString::fromUtf8(caption), shown);
    showBox(L, shown, caption);
}

// Reports a failure; the function then returns no value.
int report(lua_State* L, const char* text, const char* caption)
{
    showReport(L, text, caption);
    return 0;
}

bool isNumber(lua_State* L, int index)
{
    return lua_isnumber(L, index) != 0;
}

bool isBoolean(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TBOOLEAN;
}

int32_t integerAt(lua_State* L, int index)
{
    return toInt32(lua_tonumber(L, index));
}

int32_t booleanAt(lua_State* L, int index)
{
    return lua_toboolean(L, index) ? 1 : 0;
}

// A flag that is 0 unless its argument is a boolean.
int32_t optionalFlag(lua_State* L, int index)
{
    return isBoolean(L, index) ? booleanAt(L, index) : 0;
}

int pushIntegerOrNil(lua_State* L, bool ok, int32_t value)
{
    if (ok)
        lua_pushinteger(L, value);
    else
        lua_pushnil(L);
    return 1;
}

// --- the functions, in their registration order ---------------------------

int MessageBox(lua_State* L)
{
    std::size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length); // a number shows as its string form
    showBox(L, textFromLua(text, length), kScriptMessage);
    return 0;
}

int ORBA_GetInput(lua_State* L)
{
    if (!isNumber(L, 1))
        return 0;
    int32_t state = 0;
    if (boardCall(L, _ORBA_GetInput, integerAt(L, 1), &state) != 1)
        return 0;
    lua_pushinteger(L, state);
    return 1;
}

int ORBA_GetAnalog(lua_State* L)
{
    if (!isNumber(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    int32_t value = 0;
    const bool ok = boardCall(L, _ORBA_GetAnalog, integerAt(L, 1), &value) == 1;
    return pushIntegerOrNil(L, ok, value);
}

int ORBA_SetAnalog(lua_State* L)
{
    constexpr const char* caption = "ORBA_SetAnalog Script Error";
    if (!isNumber(L, 1))
        return report(L, "Numéro de sortie analogique invalide", caption);
    if (!isNumber(L, 2))
        return report(L, "Valeur de sortie invalide", caption);
    bool buffered = false;
    if (lua_gettop(L) == 3) {
        if (!isNumber(L, 3))
            return report(L, "Indicateur de bufferisation invalide", caption);
        buffered = integerAt(L, 3) != 0;
    }
    const int32_t output = integerAt(L, 1);
    const int32_t value = integerAt(L, 2);
    const int32_t result =
        buffered ? boardCall(L, _ORBA_SetAnalogBuf, output, value) : boardCall(L, _ORBA_SetAnalog, output, value);
    if (result != 1)
        return report(L, "Erreur lors de l'appel ORBA_SetAnalog", caption);
    return 0;
}

int ORBA_MoveAsyncAbs(lua_State* L)
{
    static const char* const kInvalid[6] = {"Axes invalides", "Start/Stop Speed invalide",
                                            "Accel invalide", "Speed invalide",
                                            "Decel invalide", "Target invalide"};
    if (lua_gettop(L) < 6)
        return report(L, "Erreur arguments LUA_ORBA_MoveAsyncAbs", kScriptMessage);
    int32_t v[6];
    for (int i = 0; i < 6; ++i) {
        if (!isNumber(L, i + 1))
            return report(L, kInvalid[i], kScriptMessage);
        v[i] = integerAt(L, i + 1);
    }
    if (boardCall(L, _ORBA_MoveProfileAbsAsync, v[0], v[1], v[2], v[3], v[4], v[5]) != 1)
        return 0;
    // The last argument as given: with six, the target, a number, so a
    // successful move tests true.
    lua_pushvalue(L, lua_gettop(L));
    return 1;
}

// Axis mask, speed and the five targets of a buffered move. X is required;
// Y to B are required only for the axes of the mask, 0 otherwise. Gives the
// report to show, or none when the arguments are good.
const char* readMoveArguments(lua_State* L, int32_t move[7])
{
    static const char* const kMissingAxis[4] = {
        "Coordonnée Y attendue mais non trouvée", "Coordonnée Z attendue mais non trouvée",
        "Coordonnée A attendue mais non trouvée", "Coordonnée B attendue mais non trouvée"};
    if (lua_gettop(L) < 3)
        return "Erreur arguments ORBA_MoveSpeedAbsLocalBuf";
    if (!isNumber(L, 1))
        return "Axes invalides";
    if (!isNumber(L, 2))
        return "Speed invalide";
    if (!isNumber(L, 3))
        return "Destination X invalide";
    move[0] = integerAt(L, 1);
    move[1] = integerAt(L, 2);
    move[2] = integerAt(L, 3);
    const auto mask = static_cast<uint32_t>(move[0]);
    for (int axis = 1; axis <= 4; ++axis) { // Y, Z, A, B
        const int index = 3 + axis;
        if (isNumber(L, index))
            move[2 + axis] = integerAt(L, index);
        else if (mask & (1u << axis))
            return kMissingAxis[axis - 1];
        else
            move[2 + axis] = 0;
    }
    return nullptr;
}

int ORBA_MoveSpeedAbsLocalBuf(lua_State* L)
{
    int32_t m[7];
    if (const char* invalid = readMoveArguments(L, m))
        return report(L, invalid, kScriptMessage);
    if (boardCall(L, _ORBA_MoveSpeedAbsLocalBuf, m[0], m[1], m[2], m[3], m[4], m[5], m[6], nullptr) != 1)
        return report(L, "Erreur traitement ORBA_MoveSpeedAbsLocalBuf", kScriptMessage);
    return 0;
}

int ORBA_MoveProfileAbsBuf(lua_State* L)
{
    int32_t m[7];
    if (const char* invalid = readMoveArguments(L, m))
        return report(L, invalid, kScriptMessage);
    if (boardCall(L, _ORBA_MoveProfileAbsBuf, m[0], m[1], m[2], m[3], m[4], m[5], m[6], 0) != 1)
        return report(L, "Erreur traitement ORBA_MoveProfileAbsBuf", kScriptMessage);
    return 0;
}

int ORBA_FreezeBuf(lua_State* L)
{
    if (boardCall(L, _ORBA_FreezeBuf) != 1)
        return report(L, "Erreur traitement ORBA_FreezeBuf", "ORBA_FreezeBuf Script Error");
    return 0;
}

int ORBA_FlushLocalBuf(lua_State* L)
{
    if (boardCall(L, _ORBA_FlushLocalBuf) != 1)
        return report(L, "Erreur traitement ORBA_FlushLocalBuf", "ORBA_FlushLocalBuf Script Error");
    return 0;
}

int ORBA_Unfreeze(lua_State* L)
{
    if (boardCall(L, _ORBA_Unfreeze) != 1)
        return report(L, "Erreur traitement ORBA_Unfreeze", "ORBA_Unfreeze Script Error");
    return 0;
}

int ORBA_SetTHCState(lua_State* L)
{
    if (!isBoolean(L, 1))
        return report(L, "Etat THC invalide", kScriptMessage);
    boardCall(L, _ORBA_SetTHCStateBuf, booleanAt(L, 1), optionalFlag(L, 2));
    return 0;
}

int ORBA_GetTickCount(lua_State* L)
{
    // The low 32 bits, unsigned: the count starts again from 0 after 49.7 days.
    const auto milliseconds = static_cast<uint32_t>(aTimer.ElapsedMs());
    lua_pushnumber(L, static_cast<lua_Number>(milliseconds));
    return 1;
}

int ORBA_WaitInputStateBuf(lua_State* L)
{
    if (lua_gettop(L) < 3)
        return report(L, "Erreur arguments ORBA_WaitInputStateBuf(Input, State, timeout)", kScriptMessage);
    if (!isNumber(L, 1))
        return report(L, "Numero d'entrée invalide invalide", kScriptMessage);
    if (!isNumber(L, 2))
        return report(L, "Valeur état invalide", kScriptMessage);
    if (!isNumber(L, 3))
        return report(L, "Valeur TimeOut invalide", kScriptMessage);
    const int32_t state = integerAt(L, 2) != 0 ? 1 : 0;
    boardCall(L, _ORBA_WaitInputStateBuf, integerAt(L, 1), state, integerAt(L, 3), optionalFlag(L, 4),
              optionalFlag(L, 5));
    return 0;
}

int ORBA_SetOutput(lua_State* L)
{
    constexpr const char* caption = "ORBA_SetOutput Script Error";
    if (!isNumber(L, 1))
        return report(L, "Numéro de sortie invalide", caption);
    if (!isBoolean(L, 2))
        return report(L, "Etat de sortie invalide (true ou false)", caption);
    bool buffered = false;
    if (lua_gettop(L) == 3) {
        if (!isBoolean(L, 3))
            return report(L, "Indicateur de bufferisation invalide", caption);
        buffered = lua_toboolean(L, 3) != 0;
    }
    const int32_t output = integerAt(L, 1);
    const int32_t state = booleanAt(L, 2);
    const int32_t result =
        buffered ? boardCall(L, _ORBA_SetOutputBuf, output, state) : boardCall(L, _ORBA_SetOutput, output, state);
    if (result != 1)
        return report(L, "Erreur lors de l'appel ORBA_SetOutput", caption);
    return 0;
}

int ORBA_GetBufferFree(lua_State* L)
{
    int32_t freeRecords = 0;
    const bool ok = boardCall(L, _ORBA_GetBufferStatus, &freeRecords) == 1;
    return pushIntegerOrNil(L, ok, freeRecords);
}

int ORBA_GetBoardStatus(lua_State* L)
{
    // Selectors 0x1 to 0x20000 are answered, one value each in ascending bit
    // order, exactly as the driver packs them; the selectors above (analog
    // outputs, extended status) come after all of these and give nothing.
    constexpr int kAnsweredBits = 18;
    const int count = lua_gettop(L);
    if (count == 0)
        return report(L, "Erreur arguments ORBA_GetBoardStatus(STATUS_BIT...)", kScriptMessage);
    uint32_t mask = 0;
    for (int i = 1; i <= count; ++i) {
        if (!isNumber(L, i))
            return report(L, "Parametre ORBA_GetBoardStatus invalide", kScriptMessage);
        mask |= static_cast<uint32_t>(integerAt(L, i));
    }
    int32_t values[32] = {};
    // A failed read gives no values rather than zeros that look real.
    if (boardCall(L, _ORBA_GetBoardStatus, static_cast<int32_t>(mask), values) == 0)
        return 0;
    lua_checkstack(L, kAnsweredBits);
    int pushed = 0;
    for (int bit = 0; bit < kAnsweredBits; ++bit)
        if (mask & (1u << bit))
            lua_pushinteger(L, values[pushed++]);
    return pushed;
}

int ORBA_SetUserMem(lua_State* L)
{
    constexpr const char* caption = "ORBA_SetUserMem Script Error";
    if (!isNumber(L, 1))
        return report(L, "UserMemory number invalid", caption);
    if (!isNumber(L, 2))
        return report(L, "Invalid user memory value", caption);
    if (boardCall(L, _ORBA_WriteUserMem, integerAt(L, 1), integerAt(L, 2)) != 1)
        return report(L, "Erreur traitement ORBA_SetUserMem", caption);
    return 0;
}

int ORBA_GetUserMem(lua_State* L)
{
    if (!isNumber(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    int32_t value = 0;
    const bool ok = boardCall(L, _ORBA_ReadUserMem, integerAt(L, 1), &value) == 1;
    return pushIntegerOrNil(L, ok, value);
}

// The functions that pass one integer to one entry point. A row without an
// invalid-argument text skips the call when the argument is not a number and
// reports nothing; a row with one reports a bad argument, and a failed call
// (an answer other than 1) with its failure text, in a box captioned
// "<name> Script Error".
struct OneIntegerFunction {
    const char* name;
    decltype(_ORBA_WaitBuf)* entry; // the binding's own pointer: the journal knows it by its place
    const char* invalidArgument;
    const char* failure;
};

// clang-format off
const OneIntegerFunction kOneIntegerFunctions[] = {
    {"ORBA_SetOutputAll",        &_ORBA_SetOutputAll,        nullptr,                       nullptr},
    {"ORBA_SetOutputAllBuf",     &_ORBA_SetOutputAllBuf,     "Numéro d'entrée invalide",    "Erreur lors de l'appel ORBA_SetOutputAllBuf"},
    {"ORBA_StopAxes",            &_ORBA_SlowStopMotors,      "Axes to stop value invalide", "Erreur traitement ORBA_StopAxes"},
    {"ORBA_WaitBuf",             &_ORBA_WaitBuf,             nullptr,                       nullptr},
    {"ORBA_SetOverrideStateBuf", &_ORBA_SetOverrideStateBuf, "Override state invalide",     "Erreur traitement ORBA_SetOverrideStateBuf"},
    {"ORBA_SetOverrideValue",    &_ORBA_SetOverrideValue,    "Override value invalide",     "Erreur traitement ORBA_SetOverrideValue"},
    {"ORBA_SetTHCTarget",        &_ORBA_SetTHCTarget,        "THC Target invalide",         "Erreur traitement ORBA_SetTHCTarget"},
};
// clang-format on

// Every function of kOneIntegerFunctions: its row is the closure's upvalue.
int callWithOneInteger(lua_State* L)
{
    const auto* row = static_cast<const OneIntegerFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
    char caption[96];
    std::snprintf(caption, sizeof caption, "%s Script Error", row->name);
    if (!isNumber(L, 1))
        return row->invalidArgument != nullptr ? report(L, row->invalidArgument, caption) : 0;
    const int32_t result = boardCall(L, *row->entry, integerAt(L, 1));
    if (row->failure != nullptr && result != 1)
        return report(L, row->failure, caption);
    return 0;
}

const luaL_Reg kScriptFunctions[] = {
    {"MessageBox", MessageBox},
    {"ORBA_GetInput", ORBA_GetInput},
    {"ORBA_GetAnalog", ORBA_GetAnalog},
    {"ORBA_SetAnalog", ORBA_SetAnalog},
    {"ORBA_MoveAsyncAbs", ORBA_MoveAsyncAbs},
    {"ORBA_MoveSpeedAbsLocalBuf", ORBA_MoveSpeedAbsLocalBuf},
    {"ORBA_MoveProfileAbsBuf", ORBA_MoveProfileAbsBuf},
    {"ORBA_FreezeBuf", ORBA_FreezeBuf},
    {"ORBA_FlushLocalBuf", ORBA_FlushLocalBuf},
    {"ORBA_Unfreeze", ORBA_Unfreeze},
    {"ORBA_SetTHCState", ORBA_SetTHCState},
    {"ORBA_GetTickCount", ORBA_GetTickCount},
    {"ORBA_WaitInputStateBuf", ORBA_WaitInputStateBuf},
    {"ORBA_SetOutput", ORBA_SetOutput},
    {"ORBA_GetBufferFree", ORBA_GetBufferFree},
    {"ORBA_GetBoardStatus", ORBA_GetBoardStatus},
    {"ORBA_SetUserMem", ORBA_SetUserMem},
    {"ORBA_GetUserMem", ORBA_GetUserMem},
    {nullptr, nullptr},
};

} // namespace

void registerScriptFunctions(lua_State* L)
{
    for (const luaL_Reg* entry = kScriptFunctions; entry->name != nullptr; ++entry) {
        lua_pushcclosure(L, entry->func, 0);
        lua_setfield(L, LUA_GLOBALSINDEX, entry->name);
    }
    for (const OneIntegerFunction& row : kOneIntegerFunctions) {
        lua_pushlightuserdata(L, const_cast<OneIntegerFunction*>(&row));
        lua_pushcclosure(L, callWithOneInteger, 1);
        lua_setfield(L, LUA_GLOBALSINDEX, row.name);
    }
}

} // namespace script

#include "waiting_io.h"

#include "interpreter.h"
#include "lua_api.h"
#include "run_guard.h"
#include "run_watcher.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace script {

namespace {

// A wait looks at the stop and keeps the window alive this often.
constexpr int kWaitSliceMs = 5;
constexpr char kPipeType[] = "otc.pipe";

// The commands started and not yet reaped, for the program's end.
std::mutex childrenMutex;
std::set<pid_t> children;

void remember(pid_t pid)
{
    const std::lock_guard<std::mutex> lock(childrenMutex);
    children.insert(pid);
}

void forget(pid_t pid)
{
    const std::lock_guard<std::mutex> lock(childrenMutex);
    children.erase(pid);
}

// Each command leads a process group of its own: what it started dies with it.
void kill(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

void killAndReap(pid_t pid)
{
    kill(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    forget(pid);
}

// One slice of a wait. False once the script is to stop.
bool keepWaiting(lua_State* L)
{
    Interpreter* interpreter = Interpreter::fromState(L);
    if (interpreter == nullptr)
        return true;
    return interpreter->runGuard().whileWaiting(L);
}

// "/bin/sh -c command", its standard input or output on `fd` unless -1.
pid_t spawnShell(const char* command, int childFd, int onto)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (childFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, childFd, onto);
        posix_spawn_file_actions_addclose(&actions, childFd);
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    char shell[] = "/bin/sh";
    char option[] = "-c";
    char* argv[] = {shell, option, const_cast<char*>(command), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, shell, &actions, &attributes, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (pid > 0)
        remember(pid);
    return pid;
}

// The child's wait status; -1 when the script is to stop (the child then
// killed) or the wait failed.
int waitFor(lua_State* L, pid_t pid, bool& stopped)
{
    stopped = false;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            forget(pid);
            return status;
        }
        if (done < 0 && errno != EINTR) {
            forget(pid);
            return -1;
        }
        if (!keepWaiting(L)) {
            killAndReap(pid);
            stopped = true;
            return -1;
        }
        ::poll(nullptr, 0, kWaitSliceMs);
    }
}

int execute(lua_State* L)
{
    const char* command = luaL_optstring(L, 1, nullptr);
    if (command == nullptr) {
        lua_pushinteger(L, 1); // a shell is there
        return 1;
    }
    std::fflush(nullptr);
    const pid_t pid = spawnShell(command, -1, -1);
    if (pid < 0) {
        lua_pushinteger(L, -1);
        return 1;
    }
    bool stopped = false;
    const int status = waitFor(L, pid, stopped);
    if (stopped)
        return 0; // the script ends at its next instruction
    lua_pushinteger(L, status);
    return 1;
}

// Bytes read ahead from a pipe or a terminal.
struct Source {
    explicit Source(int descriptor = -1) : fd(descriptor) {}
    int fd;
    bool atEnd = false;
    std::size_t start = 0;
    std::size_t end = 0;
    char bytes[4096] = {};
};

Source standardInput(STDIN_FILENO);

enum : int { kEnd = -1, kStopped = -2 };

// Waits for input only when there is none, so a read never blocks: the fd is
// left as it is (standard input may be the terminal of the shell too).
int nextByte(lua_State* L, Source& source, bool consume = true)
{
    while (source.start == source.end) {
        if (source.atEnd || source.fd < 0)
            return kEnd;
        pollfd ready{source.fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kWaitSliceMs);
        if (polled > 0) {
            const ssize_t got = ::read(source.fd, source.bytes, sizeof source.bytes);
            if (got > 0) {
                source.start = 0;
                source.end = std::size_t(got);
                continue;
            }
            if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                source.atEnd = true;
                return kEnd;
            }
        } else if (polled < 0 && errno != EINTR) {
            source.atEnd = true;
            return kEnd;
        }
        if (!keepWaiting(L))
            return kStopped;
    }
    const unsigned char byte = static_cast<unsigned char>(source.bytes[source.start]);
    if (consume)
        ++source.start;
    return byte;
}

// One read format, its value pushed; false when nothing came (nil pushed)
// or the script is to stop (`stopped` set, nothing pushed).
bool readOne(lua_State* L, Source& source, int argument, bool& stopped)
{
    luaL_Buffer buffer;
    if (lua_type(L, argument) == LUA_TNUMBER) {
        const lua_Integer count = lua_tointeger(L, argument);
        luaL_buffinit(L, &buffer);
        lua_Integer taken = 0;
        while (taken < count) {
            const int byte = nextByte(L, source);
            if (byte == kStopped) {
                stopped = true;
                return false;
            }
            if (byte == kEnd)
                break;
            luaL_addchar(&buffer, char(byte));
            ++taken;
        }
        if (count == 0) {
            const int byte = nextByte(L, source, false);
            if (byte == kStopped) {
                stopped = true;
                return false;
            }
            luaL_pushresult(&buffer);
            if (byte == kEnd) {
                lua_pop(L, 1);
                lua_pushnil(L);
                return false;
            }
            return true;
        }
        luaL_pushresult(&buffer);
        if (taken == 0) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return false;
        }
        return true;
    }
    const char* format = luaL_checkstring(L, argument);
    if (format[0] == '*')
        ++format;
    switch (format[0]) {
    case 'n': {
        char text[64];
        std::size_t length = 0;
        int byte = nextByte(L, source, false);
        while (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r') {
            nextByte(L, source);
            byte = nextByte(L, source, false);
        }
        while (byte >= 0 && length + 1 < sizeof text && std::strchr("0123456789+-.eExXabcdefABCDEF", byte) != nullptr) {
            text[length++] = char(nextByte(L, source));
            byte = nextByte(L, source, false);
        }
        if (byte == kStopped) {
            stopped = true;
            return false;
        }
        text[length] = '\0';
        char* after = nullptr;
        const double number = std::strtod(text, &after);
        if (length == 0 || after != text + length) {
            lua_pushnil(L);
            return false;
        }
        lua_pushnumber(L, number);
        return true;
    }
    case 'l':
    case 'a': {
        const bool all = format[0] == 'a';
        luaL_buffinit(L, &buffer);
        bool any = false;
        for (;;) {
            const int byte = nextByte(L, source);
            if (byte == kStopped) {
                luaL_pushresult(&buffer);
                lua_pop(L, 1);
                stopped = true;
                return false;
            }
            if (byte == kEnd)
                break;
            any = true;
            if (!all && byte == '\n')
                break;
            luaL_addchar(&buffer, char(byte));
        }
        luaL_pushresult(&buffer);
        if (!all && !any) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return false;
        }
        return true;
    }
    default:
        return luaL_argerror(L, argument, "invalid format");
    }
}

// The reads of file:read, from argument `first` on.
int readFormats(lua_State* L, Source& source, int first)
{
    const int last = lua_gettop(L);
    if (last < first) {
        lua_pushliteral(L, "*l");
        return readFormats(L, source, first);
    }
    luaL_checkstack(L, last - first + 1, "too many arguments");
    for (int argument = first; argument <= last; ++argument) {
        bool stopped = false;
        const bool got = readOne(L, source, argument, stopped);
        if (stopped)
            return 0; // the script ends at its next instruction
        if (!got)
            return argument - first + 1;
    }
    return last - first + 1;
}

// A command started by io.popen, and the pipe to it.
struct Pipe {
    pid_t pid = -1;
    bool writing = false;
    bool closed = false;
    Source source;
};

Pipe* checkPipe(lua_State* L, int index = 1)
{
    auto* pipe = static_cast<Pipe*>(luaL_checkudata(L, index, kPipeType));
    if (pipe->closed)
        luaL_error(L, "attempt to use a closed file");
    return pipe;
}

int popen(lua_State* L)
{
    const char* command = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    const bool writing = mode[0] == 'w';
    if ((mode[0] != 'r' && mode[0] != 'w') || (mode[1] != '\0' && mode[1] != 'b'))
        return luaL_argerror(L, 2, "invalid mode");
    auto* pipe = static_cast<Pipe*>(lua_newuserdata(L, sizeof(Pipe)));
    new (pipe) Pipe;
    pipe->closed = true;
    luaL_getmetatable(L, kPipeType);
    lua_setmetatable(L, -2);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: %s", command, std::strerror(errno));
        return 2;
    }
    const int ours = writing ? ends[1] : ends[0];
    const int theirs = writing ? ends[0] : ends[1];
    std::fflush(nullptr);
    const pid_t pid = spawnShell(command, theirs, writing ? STDIN_FILENO : STDOUT_FILENO);
    ::close(theirs);
    if (pid < 0) {
        ::close(ours);
        lua_pushnil(L);
        lua_pushfstring(L, "%s: cannot start the command", command);
        return 2;
    }
    if (writing)
        ::fcntl(ours, F_SETFL, ::fcntl(ours, F_GETFL) | O_NONBLOCK);
    pipe->pid = pid;
    pipe->writing = writing;
    pipe->closed = false;
    pipe->source.fd = ours;
    return 1;
}

// The script is to stop: its command ends with it.
void endCommand(Pipe* pipe)
{
    if (pipe->closed)
        return;
    ::close(pipe->source.fd);
    pipe->source.fd = -1;
    pipe->closed = true;
    killAndReap(pipe->pid);
}

int pipeRead(lua_State* L)
{
    Pipe* pipe = checkPipe(L);
    if (pipe->writing) {
        lua_pushnil(L);
        lua_pushliteral(L, "the command's pipe is open for writing");
        return 2;
    }
    const int results = readFormats(L, pipe->source, 2);
    if (results == 0) // only when the script is to stop
        endCommand(pipe);
    return results;
}

int pipeWrite(lua_State* L)
{
    Pipe* pipe = checkPipe(L);
    const int last = lua_gettop(L);
    for (int argument = 2; argument <= last; ++argument) {
        std::size_t length = 0;
        const char* text = luaL_checklstring(L, argument, &length);
        while (length > 0) {
            const ssize_t written = ::write(pipe->source.fd, text, length);
            if (written > 0) {
                text += written;
                length -= std::size_t(written);
                continue;
            }
            if (written < 0 && errno != EAGAIN && errno != EINTR) {
                lua_pushnil(L);
                lua_pushstring(L, std::strerror(errno));
                return 2;
            }
            pollfd ready{pipe->source.fd, POLLOUT, 0};
            ::poll(&ready, 1, kWaitSliceMs);
            if (!keepWaiting(L)) {
                endCommand(pipe);
                return 0;
            }
        }
    }
    lua_pushboolean(L, 1);
    return 1;
}

int pipeLinesStep(lua_State* L)
{
    auto* pipe = static_cast<Pipe*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (pipe->closed)
        return luaL_error(L, "file is already closed");
    lua_settop(L, 0);
    bool stopped = false;
    readOne(L, pipe->source, (lua_pushliteral(L, "*l"), 1), stopped);
    if (stopped)
        endCommand(pipe);
    return stopped ? 0 : 1;
}

int pipeLines(lua_State* L)
{
    checkPipe(L);
    lua_settop(L, 1);
    lua_pushcclosure(L, pipeLinesStep, 1);
    return 1;
}

int pipeClose(lua_State* L)
{
    Pipe* pipe = checkPipe(L);
    ::close(pipe->source.fd);
    pipe->source.fd = -1;
    pipe->closed = true;
    bool stopped = false;
    const int status = waitFor(L, pipe->pid, stopped);
    if (stopped)
        return 0;
    lua_pushboolean(L, status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    lua_pushliteral(L, "exit");
    lua_pushinteger(L, status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 3;
}

// A pipe nobody closed: its command does not outlive it.
int pipeCollect(lua_State* L)
{
    if (auto* pipe = static_cast<Pipe*>(lua_touserdata(L, 1)); pipe != nullptr)
        endCommand(pipe);
    return 0;
}

int pipeText(lua_State* L)
{
    auto* pipe = static_cast<Pipe*>(luaL_checkudata(L, 1, kPipeType));
    if (pipe->closed)
        lua_pushliteral(L, "file (closed)");
    else
        lua_pushfstring(L, "file (%p)", static_cast<void*>(pipe));
    return 1;
}

bool mustWait(int fd)
{
    struct stat about = {};
    return ::fstat(fd, &about) == 0 && !S_ISREG(about.st_mode);
}

bool isStandardInput(lua_State* L, int index)
{
    auto** file = static_cast<FILE**>(lua_touserdata(L, index));
    return file != nullptr && *file == stdin && mustWait(STDIN_FILENO);
}

// Whether io's default input is standard input, by io.input().
bool defaultInputIsStandard(lua_State* L)
{
    lua_getglobal(L, "io");
    lua_getfield(L, -1, "input");
    lua_call(L, 0, 1);
    const bool standard = isStandardInput(L, -1);
    lua_pop(L, 2);
    return standard;
}

// Upvalue 1: the library's own function, for everything but standard input.
int forward(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int ioRead(lua_State* L)
{
    if (!defaultInputIsStandard(L))
        return forward(L);
    return readFormats(L, standardInput, 1);
}

int standardLinesStep(lua_State* L)
{
    lua_settop(L, 0);
    bool stopped = false;
    readOne(L, standardInput, (lua_pushliteral(L, "*l"), 1), stopped);
    return stopped ? 0 : 1;
}

int ioLines(lua_State* L)
{
    if (!lua_isnoneornil(L, 1) || !defaultInputIsStandard(L))
        return forward(L);
    lua_pushcfunction(L, standardLinesStep);
    return 1;
}

int fileRead(lua_State* L)
{
    if (!isStandardInput(L, 1))
        return forward(L);
    return readFormats(L, standardInput, 2);
}

int fileLines(lua_State* L)
{
    if (!isStandardInput(L, 1))
        return forward(L);
    lua_pushcfunction(L, standardLinesStep);
    return 1;
}

// table[name] = closure(fn, table[name]).
void wrap(lua_State* L, int table, const char* name, lua_CFunction function)
{
    lua_getfield(L, table, name);
    lua_pushcclosure(L, function, 1);
    lua_setfield(L, table, name);
}

} // namespace

void installWaitingIo(lua_State* L)
{
    static const luaL_Reg kPipeMethods[] = {
        {"read", pipeRead}, {"write", pipeWrite}, {"lines", pipeLines}, {"close", pipeClose}, {nullptr, nullptr},
    };
    luaL_newmetatable(L, kPipeType);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, pipeCollect);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, pipeText);
    lua_setfield(L, -2, "__tostring");
    luaL_register(L, nullptr, kPipeMethods);
    lua_pop(L, 1);

    lua_getglobal(L, "os");
    lua_pushcfunction(L, execute);
    lua_setfield(L, -2, "execute");
    lua_pop(L, 1);

    lua_getglobal(L, "io");
    const int io = lua_gettop(L);
    lua_pushcfunction(L, popen);
    lua_setfield(L, io, "popen");
    wrap(L, io, "read", ioRead);
    wrap(L, io, "lines", ioLines);
    lua_pop(L, 1);

    luaL_getmetatable(L, LUA_FILEHANDLE);
    const int files = lua_gettop(L);
    wrap(L, files, "read", fileRead);
    wrap(L, files, "lines", fileLines);
    lua_pop(L, 1);
}

void killPipedCommands()
{
    const std::lock_guard<std::mutex> lock(childrenMutex);
    for (const pid_t pid : children)
        kill(pid);
}

} // namespace script

#pragma once
// The library functions that wait for another program, replaced by versions
// that keep the program's stop reachable: os.execute and io.popen start
// their command themselves (the C library's system() ignores SIGINT in the
// caller while it waits, and neither it nor a pipe's read can be left), and
// io.read, io.lines and reads of io.stdin wait for standard input when it is
// a pipe or a terminal. While they wait, the run guard keeps the window
// alive and watches the stop and the watchdog; once the script is to stop,
// the command is killed (its whole process group) and the script ends at its
// next instruction.

struct lua_State;

namespace script {

// Replaces the functions in L's libraries. Can raise: run it protected.
void installWaitingIo(lua_State* L);

// Kills the commands still running from a pipe no script closed: the
// program ends, and leaves no child behind.
void killPipedCommands();

} // namespace script

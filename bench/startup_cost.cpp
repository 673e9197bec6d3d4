// What each command of the program costs, start to exit, against the least a
// host can do: orba2_host, a small C program making the same driver calls on
// the virtual board. Both run in turns, in one run, from examples/ with its
// scenario; before timing, each pair's traces are checked to hold the same
// calls. Usage: startup_cost [rounds]   (default 21)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's environment, which environmentWith copies for every child.
extern char** environ;

namespace {

// One child run: wall time from before the spawn to after its reaping, CPU time from the child's
// own rusage, and ru_maxrss, which Linux gives in KiB.
struct Measure {
    double ms;
    double cpuMs; // user and system
    long peakKiB;
};

// The same command in two forms; name is the printed label and also picks which command has the
// memory goal.
struct Command {
    const char* name;
    std::vector<std::string> program; // the test center's arguments
    std::vector<std::string> host;    // orba2_host's, after the library
};

// Created by main with mkdir -p before any run; traces and saved parameter files go here.
const std::string kWorkDir = "/tmp/startup_cost";

// Drops any library, scenario, trace or Qt platform choice inherited from the caller, so both
// hosts see the same board; then it always sets the examples' scenario, and sets the trace only
// for a non-empty path, so timed runs write no trace.
std::vector<std::string> environmentWith(const std::string& trace)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // A prefix test (rfind at position 0); the goto skips the push_back for that variable and
        // moves on to the next entry.
        for (const char* dropped : {"ORBA2_LIBRARY=", "ORBA2_SIM_CONFIG=", "ORBA2_SIM_TRACE=", "QT_QPA_PLATFORM="})
            if (variable.rfind(dropped, 0) == 0)
                goto next;
        environment.push_back(variable);
    next:;
    }
    environment.push_back("ORBA2_SIM_CONFIG=" OTC_EXAMPLES_DIR "/virtual-board.ini");
    if (!trace.empty())
        environment.push_back("ORBA2_SIM_TRACE=" + trace);
    return environment;
}

// The pointers point into strings, which must outlive the result and not grow; the terminating
// nullptr is what posix_spawn expects.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Runs the program to its end, its output discarded; wall time and peak resident memory.
Measure runOnce(std::vector<std::string> arguments, const std::string& trace = {})
{
    // arguments is a by-value copy, so argv can point into it for the whole spawn.
    std::vector<std::string> environment = environmentWith(trace);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdout is discarded; stderr stays, so a failing child's messages still show. The chdir
    // lets relative names such as bench-test.lua resolve.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, OTC_EXAMPLES_DIR);
    // Taken before posix_spawn, so the figure covers spawn, exec, startup and exit.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn does no PATH search, so argv[0] must be a path.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports this child's resource use alone, so each Measure holds only its own run.
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    // An exit by signal prints -1; any failure ends the whole bench, so a failing command is never
    // timed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with status %d\n", argv[0], WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        std::exit(1);
    }
    // For example, 1 s and 250000 µs give 1250 ms.
    const auto milliseconds = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return {std::chrono::duration<double, std::milli>(end - start).count(),
            milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime), usage.ru_maxrss};
}

std::vector<std::string> programArguments(const Command& command)
{
    // The test center's executable comes first, then the command's own arguments.
    std::vector<std::string> arguments{OTC_EXECUTABLE};
    arguments.insert(arguments.end(), command.program.begin(), command.program.end());
    return arguments;
}

std::vector<std::string> hostArguments(const Command& command)
{
    // orba2_host takes the driver library's path before the command.
    std::vector<std::string> arguments{OTC_HOST, ORBA2_LIBRARY_PATH};
    arguments.insert(arguments.end(), command.host.begin(), command.host.end());
    return arguments;
}

// The calls of a trace and their results, without their times and the
// values they read (the analog inputs move with time).
std::vector<std::string> callsOf(const std::string& path)
{
    // A missing file yields no calls. Each line loses its text up to the first space and from " ->
    // " on; without a space the whole line is kept.
    std::ifstream in(path);
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) {
        const std::string call = line.substr(line.find(' ') + 1);
        calls.push_back(call.substr(0, call.find(" -> ")));
    }
    return calls;
}

bool sameCalls(const Command& command)
{
    const std::string programTrace = kWorkDir + "/program.trace";
    const std::string hostTrace = kWorkDir + "/host.trace";
    // Removed first, so a trace left by an earlier command is never compared.
    std::remove(programTrace.c_str());
    std::remove(hostTrace.c_str());
    runOnce(programArguments(command), programTrace);
    runOnce(hostArguments(command), hostTrace);
    const std::vector<std::string> program = callsOf(programTrace);
    const std::vector<std::string> host = callsOf(hostTrace);
    // Equal only with the same calls in the same order and number.
    if (program == host)
        return true;
    std::fprintf(stderr, "%s: the host's calls differ from the program's (%zu against %zu)\n", command.name,
                 host.size(), program.size());
    return false;
}

// Sorts a copy and takes the upper middle: {3, 1, 2, 4} gives 3. main's vectors hold rounds
// values, at least 1.
template <typename T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    // A non-numeric argument gives atoi 0, raised to 1 round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    std::system(("mkdir -p " + kWorkDir).c_str());
    const std::string line = kWorkDir + "/line.ini";
    // The two save commands write different files, so neither run sees the other's output.
    const std::vector<Command> commands = {
        {"--board-info", {"--board-info"}, {"board-info"}},
        {"--save-parameters",
         {"--save-parameters", kWorkDir + "/saved.ini"},
         {"save-parameters", kWorkDir + "/host.ini"}},
        {"--load-parameters", {"--load-parameters", line}, {"load-parameters", line}},
        {"--run-script bench-test.lua", {"--run-script", "bench-test.lua", "--call", "Test"}, {"bench-test"}},
    };
    // A file of the 400 parameters to load, saved from the board.
    runOnce({OTC_EXECUTABLE, "--save-parameters", line});
    // Every pair is checked before any timing; one mismatch ends the run with status 1.
    for (const Command& command : commands)
        if (!sameCalls(command))
            return 1;

    // The program's median wall time may be at most 1.3 times the host's.
    constexpr double kRatioGoal = 1.3;
    constexpr long kMemoryGoalKiB = 6 * 1024;
    bool met = true;
    std::printf("%-28s %12s %12s %7s   (medians of %d, in turns; CPU ms in brackets)\n", "command", "program ms",
                "host ms", "ratio", rounds);
    for (const Command& command : commands) {
        std::vector<Measure> program, host;
        for (int round = 0; round < rounds; ++round) {
            // Each goes first every other round, so that neither always finds the caches warm.
            if (round % 2 == 0) {
                program.push_back(runOnce(programArguments(command)));
                host.push_back(runOnce(hostArguments(command)));
            } else {
                host.push_back(runOnce(hostArguments(command)));
                program.push_back(runOnce(programArguments(command)));
            }
        }
        // field is a pointer to member, so one lambda serves the double and the long fields alike.
        const auto medianOf = [](const std::vector<Measure>& measures, auto field) {
            std::vector<double> values;
            for (const Measure& measure : measures)
                values.push_back(double(measure.*field));
            return median(values);
        };
        // For example, 13.0 ms against 10.0 ms gives 1.30, which meets the goal.
        const double ratio = medianOf(program, &Measure::ms) / medianOf(host, &Measure::ms);
        met = met && ratio <= kRatioGoal;
        std::printf("%-28s %5.1f (%5.1f) %5.1f (%5.1f) %7.2f   %s (goal <= %.1f)\n", command.name,
                    medianOf(program, &Measure::ms), medianOf(program, &Measure::cpuMs), medianOf(host, &Measure::ms),
                    medianOf(host, &Measure::cpuMs), ratio, ratio <= kRatioGoal ? "met" : "MISSED", kRatioGoal);
        const double extraKiB = medianOf(program, &Measure::peakKiB) - medianOf(host, &Measure::peakKiB);
        // Only --board-info is held to the memory goal; the other commands' memory is printed but
        // not judged.
        const bool memoryGoal = std::strcmp(command.name, "--board-info") == 0;
        if (memoryGoal)
            met = met && extraKiB <= kMemoryGoalKiB;
        std::printf(
            "%-28s %8.1f MiB %8.1f MiB %+6.1f MiB peak resident%s\n", "", medianOf(program, &Measure::peakKiB) / 1024.0,
            medianOf(host, &Measure::peakKiB) / 1024.0, extraKiB / 1024.0,
            memoryGoal ? (extraKiB <= kMemoryGoalKiB ? "   met (goal <= +6 MiB)" : "   MISSED (goal <= +6 MiB)") : "");
    }
    // 0 when every goal was met, 2 when one was missed.
    return met ? 0 : 2;
}

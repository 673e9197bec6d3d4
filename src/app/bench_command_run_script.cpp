// --run-script FILE --call NAME [-- ARGUMENT...]: the script's top level,
// then its function, under a watchdog that stops a runaway outright.

#include "bench_command.h"

#include "bench_signals.h"
#include "console_output.h"
#include "exit_status.h"

#include "script/interpreter.h"
#include "script/script_file.h"
#include "script/watchdogs.h"
#include "support/input_file.h"

#include <QFile>

namespace app {

namespace {

// Kept by the run through keepInputs from readScript to runScript: the source, its chunk name and
// the interpreter that runs both. An output failure requests a stop only while the interpreter is
// running; before or after a run it does nothing.
struct ScriptInputs : CommandInputs {
    std::unique_ptr<script::Interpreter> interpreter;
    QByteArray code;
    QByteArray chunkName;

    void stopOnOutputFailure() override
    {
        if (interpreter != nullptr && interpreter->isRunning())
            interpreter->requestStop();
    }
};

// An empty string accepts the line; --run-script without --call is refused before any file is
// read.
QString lineError(const CommandLine& line)
{
    if (line.function.isEmpty())
        return QStringLiteral("--run-script needs --call NAME");
    return {};
}

// Checks the script before the board is touched. A missing, unreadable or non-regular file exits
// with kExitNoInput, and an oversized one with kExitBadInput. kExitDone means the interpreter is
// ready and the code has no syntax error.
int readScript(CommandRun& run)
{
    const CommandLine& line = run.line();
    const support::InputFile input = script::readScriptFile(line.file);
    switch (input.status) {
    case support::InputFile::Status::Read:
        break;
    case support::InputFile::Status::Missing:
    case support::InputFile::Status::Unreadable:
    case support::InputFile::Status::NotRegular:
        return fail(kExitNoInput, script::refusalOf(input, line.file));
    case support::InputFile::Status::TooLarge:
        return fail(kExitBadInput, script::refusalOf(input, line.file));
    case support::InputFile::Status::Interrupted:
        return kExitInterrupted;
    }
    // Handed to the run before it is filled in, so an early return still leaves the inputs with
    // the run. The reference stays valid because only the owning pointer moves, not the object.
    auto kept = std::make_unique<ScriptInputs>();
    ScriptInputs& inputs = *kept;
    run.keepInputs(std::move(kept));
    inputs.code = script::Interpreter::sourceOf(input.bytes);
    inputs.chunkName = support::isStandardStream(line.file) ? QByteArray("=stdin") : "@" + QFile::encodeName(line.file);
    inputs.interpreter = std::make_unique<script::Interpreter>();
    if (!inputs.interpreter->isReady())
        return kExitBoardFailed;
    inputs.interpreter->endRunOnExit();
    if (const std::optional<QString> error =
            inputs.interpreter->syntaxError(inputs.code, inputs.chunkName.constData())) {
        // A signal cuts a long script's compilation short: no syntax error of its.
        if (wasInterrupted())
            return kExitInterrupted;
        return fail(kExitBadInput, *error);
    }
    return kExitDone;
}

// Picks the first status that applies: interrupted, output failed, os.exit (failing only when it
// asked for failure), top-level error, missing function, other failed call, then a first returned
// value of false. A returned number or string never fails the run, since only a Bool is tested.
int scriptStatus(CommandRun& run, const std::optional<QString>& topLevelError, const script::CallResult& call)
{
    const CommandLine& line = run.line();
    script::Interpreter& interpreter = *inputsOf<ScriptInputs>(run).interpreter;
    int status = kExitDone;
    if (wasInterrupted()) {
        status = kExitInterrupted;
    } else if (run.outputFailed()) {
        status = kExitWriteError;
    } else if (const std::optional<bool> exit = interpreter.exitRequest()) {
        if (!*exit)
            status = fail(kExitBoardFailed,
                          QStringLiteral("%1: the script ended with os.exit and a failure").arg(line.file));
    } else if (topLevelError) {
        status = fail(kExitBoardFailed, *topLevelError);
    } else if (call.outcome == script::CallOutcome::Missing) {
        status = fail(kExitBadInput, QStringLiteral("%1: no function %2").arg(line.file, line.function));
    } else if (call.outcome != script::CallOutcome::Done) {
        status = fail(kExitBoardFailed, call.error);
    } else if (!call.returned.isEmpty() && call.returned.front().typeId() == QMetaType::Bool &&
               !call.returned.front().toBool()) {
        status = fail(kExitBoardFailed, QStringLiteral("%1: %2 returned false").arg(line.file, line.function));
    }
    // What the board functions refused fails the run all the same, and is
    // said even when its boxes could not be printed.
    if (const qint64 reports = interpreter.errorReports(); reports > 0) {
        diagnose(QStringLiteral("%1: %2 failure(s) reported by the board functions, the first: %3")
                     .arg(line.file)
                     .arg(reports)
                     .arg(interpreter.firstErrorReport()));
        if (status == kExitDone)
            status = kExitBoardFailed;
    }
    return status;
}

int runScript(CommandRun& run)
{
    const CommandLine& line = run.line();
    ScriptInputs& inputs = inputsOf<ScriptInputs>(run);
    // A script printing into a closed pipe is stopped on the spot; the
    // board's answers are followed while the journal still holds them.
    const script::Watchdog watchdog =
        script::benchWatchdog(QStringLiteral("La fonction %1 de %2").arg(line.function, line.file), [&run] {
            run.outputFailed();
            run.followBoardLink();
        });

    // Registered so that a signal requests a stop, even one that came before this line. It is
    // cleared again before scriptStatus reads the interpreter.
    stopOnInterrupt(inputs.interpreter.get());
    // Every call the script makes: one the board refused fails the run even
    // from a function that shows no box for it.
    run.countRefusedCalls(true);
    const std::optional<QString> topLevelError =
        inputs.interpreter->runString(inputs.code, inputs.chunkName.constData(), watchdog);
    script::CallResult call;
    // The function runs only after a top level that raised nothing and did not ask to exit.
    // Otherwise scriptStatus decides on the top-level error or the exit request before it looks at
    // call.
    if (!topLevelError && !inputs.interpreter->exitRequest())
        call = inputs.interpreter->callFunctionWithBytes(line.function, line.functionArgumentBytes, watchdog);
    run.countRefusedCalls(false);
    stopOnInterrupt(nullptr);
    run.record().returned = call.returned;
    return scriptStatus(run, topLevelError, call);
}

const Option kOptions[] = {
    {"--run-script", "FILE", "run FILE's top level, then the function given by --call with the arguments after --",
     Command::RunScript, 0, setFile},
    {"--call", "NAME", "the global function of the script to call (with --run-script)", std::nullopt, kRunScript,
     [](CommandLine& line, const QString& value) { line.function = value; }},
};

} // namespace

// stopsBoardOnFailure makes the runner stop the board's buffered moves whenever this command ends
// with any status but kExitDone.
constinit const BenchCommand kRunScriptCommand{
    .options = kOptions,
    .scope = kRunScript,
    .takesArguments = true,
    .lineError = lineError,
    .readInputs = readScript,
    .runConnected = runScript,
    .stopsBoardOnFailure = true,
};

} // namespace app

#pragma once

namespace ui {
class ProgramEnd;
}

// SIGTERM and SIGINT end the program through `end` (not owned), from
// whatever state it is in. A second signal, or a program still there two
// seconds after the first, ends the process at once.
void endProgramOnTerminationSignals(ui::ProgramEnd& end);

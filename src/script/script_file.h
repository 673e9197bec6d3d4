#pragma once
// Reading a script the user gave: a regular file (or standard input for
// "-"), never more than a script can sensibly be. A device or a FIFO named
// script.lua would otherwise hang the read or exhaust memory.

#include "support/input_file.h"

#include <QString>

namespace script {

inline constexpr qint64 kMaxScriptBytes = 16 * 1024 * 1024;

support::InputFile readScriptFile(const QString& path);

// Why `input`, read from `path`, holds no script, for the user; empty when
// it was read.
QString refusalOf(const support::InputFile& input, const QString& path);

} // namespace script

#pragma once
// Text coming out of a script: UTF-8 when it is valid UTF-8, otherwise the
// single-byte Western encoding older scripts were saved in.

#include <QString>

#include <cstddef>

namespace script {

QString textFromLua(const char* bytes, std::size_t length);

} // namespace script

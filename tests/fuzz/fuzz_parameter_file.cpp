// The parameter file: open any text, set one parameter, save, reopen. The
// parameter set reads back as set, and no other key changes unasked.

#include "params/parameter_file.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

using params::ParameterFile;

namespace {

struct Key {
    bool present;
    std::optional<int32_t> value;
};

std::array<Key, params::kFileParameterCount> keysOf(const ParameterFile& file)
{
    std::array<Key, params::kFileParameterCount> keys;
    for (int n = 0; n < params::kFileParameterCount; ++n)
        keys[size_t(n)] = {file.hasKey(n), file.value(n)};
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first bytes choose what to set; the rest is the file.
    if (size < 6)
        return 0;
    const int number = (data[0] | (data[1] << 8)) % params::kFileParameterCount;
    int32_t value = 0;
    std::memcpy(&value, data + 2, sizeof value);
    // In memory when the machine offers it: a disk makes this target crawl.
    static const QString path = QStringLiteral("%1/fuzz_parameter_file.%2.ini")
                                    .arg(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                                            : QStringLiteral("/tmp"))
                                    .arg(::getpid());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char*>(data + 6), qint64(size - 6));
    }

    ParameterFile file(path);
    if (file.open() != ParameterFile::OpenResult::Opened)
        return 0;
    const bool hadSection = file.hasSection();
    std::array<Key, params::kFileParameterCount> expected = keysOf(file);
    file.setValue(number, value);
    expected[size_t(number)] = {true, value};
    if (!file.save())
        std::abort();

    ParameterFile reopened(path);
    if (reopened.open() != ParameterFile::OpenResult::Opened || !reopened.hasSection())
        std::abort();
    const std::array<Key, params::kFileParameterCount> found = keysOf(reopened);
    for (int n = 0; n < params::kFileParameterCount; ++n) {
        if (found[size_t(n)].present != expected[size_t(n)].present ||
            found[size_t(n)].value != expected[size_t(n)].value) {
            std::fprintf(stderr, "PRM_%d changed (set PRM_%d=%d, section before: %d)\n", n, number, value,
                         int(hadSection));
            std::abort();
        }
    }
    return 0;
}

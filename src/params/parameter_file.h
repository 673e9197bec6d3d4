#pragma once
// The parameter file: board parameters 0..399 as "PRM_<n>=<value>" in the
// section [Parametres ORBA2] of a Windows INI file that the board's other
// tools share. A rewrite keeps the other sections, keys, comments, key order,
// line endings and byte-order mark of the file as they were. A key written
// twice is read at its first line; a rewrite keeps every line of a key it did
// not set (the later ones moved up beside the first) and leaves one line, in
// the first one's place, for a key it set.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace params {

// Parameter numbers 0..kFileParameterCount-1 go to the file, catalogued or not.
inline constexpr int kFileParameterCount = 400;

// 400 keys take a few kilobytes: a larger file is something else.
inline constexpr qint64 kMaxParameterFileBytes = 1024 * 1024;

extern const char* const kParameterFileName;    // "ORBA2Prms.ini"
extern const char* const kParameterFileSection; // "Parametres ORBA2"

// The key of parameter n: "PRM_<n>".
QString parameterKey(int number);

// The number of a key that names a parameter of the file ("PRM_12", any
// case, n in 0..399 written without leading zeros); none for any other key.
std::optional<int> parameterNumberOfKey(const QString& key);

// The parameter file beside the running executable.
QString parameterFilePath();

class ParameterFile {
public:
    // Unreadable also for what is not a regular file; TooLarge beyond
    // kMaxParameterFileBytes; Interrupted by a bench's signal while
    // standard input or a long file was read.
    enum class OpenResult { Opened, Missing, Unreadable, TooLarge, Interrupted };

    explicit ParameterFile(QString path);
    ~ParameterFile();
    ParameterFile(const ParameterFile&) = delete;
    ParameterFile& operator=(const ParameterFile&) = delete;

    const QString& path() const { return path_; }

    // Reads the file when it exists ("-": standard input). A missing file
    // starts empty (and is created by save); after any other failure the
    // object must not be saved, or the file's other contents would be lost.
    OpenResult open();

    // Parameter n as the file holds it; nothing when the key is absent or
    // its text is not an integer (same conversion as every edit of the program).
    std::optional<int32_t> value(int number) const;
    bool hasKey(int number) const;
    // True when the file has the section [Parametres ORBA2], even empty.
    bool hasSection() const;
    // The keys of the section that name no parameter of the file, in file
    // order (cut short by a bench's signal).
    QStringList otherKeys() const;
    // The keys written more than once in the section (the first is read), in file order.
    QStringList repeatedKeys() const;
    // How many times the section's heading appears: the INI library merges repeats.
    int sectionHeadings() const;

    // Replaces the value in place, or appends the key to the section.
    void setValue(int number, int32_t value);

    // The whole file as save() writes it; none when it cannot be formatted.
    std::optional<QByteArray> text() const;
    // Writes the whole file at once, so that a failure leaves the previous
    // file intact; false when it could not be written.
    bool save();
    QString errorString() const { return error_; }

private:
    struct Ini;
    QString path_;
    std::unique_ptr<Ini> ini_;
    QString error_;
    int sectionHeadings_ = 0;
};

} // namespace params

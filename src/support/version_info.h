#pragma once
// The version information of an executable of this project, read from the
// file itself.
//
// The build writes it into every program that links this unit: an ELF
// section "otc_version" holding UTF-8 lines "<path>\t<value>", addressed
// like the blocks of a version resource:
//   "\"                                     the fixed record, 13 hex words
//   "\VarFileInfo\Translation"              language and code page, 2 hex numbers
//   "\StringFileInfo\<lang><cp>\<key>"       one string per key
// The version numbers come from the CMake project version.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// The fixed part of a version record: 13 32-bit members, 52 bytes.
struct VersionFixedInfo {
    uint32_t dwSignature = 0;
    uint32_t dwStrucVersion = 0;
    uint32_t dwFileVersionMS = 0;
    uint32_t dwFileVersionLS = 0;
    uint32_t dwProductVersionMS = 0;
    uint32_t dwProductVersionLS = 0;
    uint32_t dwFileFlagsMask = 0;
    uint32_t dwFileFlags = 0;
    uint32_t dwFileOS = 0;
    uint32_t dwFileType = 0;
    uint32_t dwFileSubtype = 0;
    uint32_t dwFileDateMS = 0;
    uint32_t dwFileDateLS = 0;
};
static_assert(sizeof(VersionFixedInfo) == 52);

inline constexpr std::array<const char*, 12> VersionInfoKeys = {
    "ProductName",    "ProductVersion",  "OriginalFilename", "FileDescription", "FileVersion",  "CompanyName",
    "LegalCopyright", "LegalTrademarks", "InternalName",     "PrivateBuild",    "SpecialBuild", "Comments"};

class VerInfo {
public:
    // The running executable.
    VerInfo();
    explicit VerInfo(const QString& fileName);

    // Fills everything from the file; a file without version information,
    // or with a damaged one, leaves what could be read before the damage
    // and zeros or empty strings for the rest.
    void Load(const QString& fileName);

    const QString& FileName() const { return fileName_; }
    const VersionFixedInfo& FixedInfo() const { return fixed_; }
    uint16_t LanguageId() const { return languageId_; }
    uint16_t CodePage() const { return codePage_; }
    // The string of VersionInfoKeys[index], or of a key by name; empty when absent.
    QString Value(int index) const;
    QString Value(const char* key) const;

    // The product version of the fixed record, e.g. "1.7.0.0".
    QString ProductVersionText() const;

private:
    void reset();

    QString fileName_;
    VersionFixedInfo fixed_;
    uint16_t languageId_ = 0;
    uint16_t codePage_ = 0;
    std::array<QString, VersionInfoKeys.size()> values_;
};

// The program's own version information, read once, on first use.
const VerInfo& ProgramVersionInfo();

namespace version_info {

// The name of the section the build writes.
inline constexpr char kSectionName[] = "otc_version";

// The bytes of a named section of an ELF file of this machine's byte order;
// nothing when the file is not one or has no such section.
std::optional<QByteArray> readElfSection(const QString& fileName, const char* sectionName);

} // namespace version_info

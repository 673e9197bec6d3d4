#include "version_info.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>

#include <elf.h>

#include <bit>
#include <cstring>
#include <string_view>

#ifndef OTC_VERSION_MAJOR
#error "the build gives the project version as OTC_VERSION_MAJOR .. OTC_VERSION_TWEAK"
#endif

namespace {

// "+ 0": a version part CMake leaves empty counts as 0.
constexpr uint32_t kMajor = OTC_VERSION_MAJOR + 0;
constexpr uint32_t kMinor = OTC_VERSION_MINOR + 0;
constexpr uint32_t kPatch = OTC_VERSION_PATCH + 0;
constexpr uint32_t kTweak = OTC_VERSION_TWEAK + 0;

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructureVersion = 0x00010000;
constexpr uint32_t kFileFlagsMask = 0x3F;
constexpr uint32_t kFileTypeApplication = 1;
constexpr uint16_t kLanguageFrench = 0x040C;
constexpr uint16_t kCodePageUtf8 = 0xFDE9; // 65001

constexpr size_t kResourceCapacity = 1024;
// Far more than any version block; a bigger section is not ours.
constexpr qint64 kLargestSection = 64 * 1024;
constexpr uint64_t kLargestNameTable = 1024 * 1024;

class ResourceWriter {
public:
    constexpr void text(std::string_view s)
    {
        for (const char c : s)
            buffer[length++] = c;
    }
    constexpr void hex(uint32_t value, int digits)
    {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            buffer[length++] = "0123456789ABCDEF"[(value >> shift) & 0xF];
    }
    constexpr void decimal(uint32_t value)
    {
        char digits[10] = {};
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0)
            buffer[length++] = digits[--count];
    }
    constexpr void version()
    {
        decimal(kMajor);
        text(".");
        decimal(kMinor);
        text(".");
        decimal(kPatch);
        text(".");
        decimal(kTweak);
    }
    // The path of a string of the block, ready for its value.
    constexpr void key(std::string_view name)
    {
        text("\\StringFileInfo\\");
        hex(kLanguageFrench, 4);
        hex(kCodePageUtf8, 4);
        text("\\");
        text(name);
        text("\t");
    }
    constexpr void entry(std::string_view name, std::string_view value)
    {
        key(name);
        text(value);
        text("\n");
    }

    std::array<char, kResourceCapacity> buffer{};
    size_t length = 0;
};

constexpr std::array<char, kResourceCapacity> buildResource()
{
    ResourceWriter w;
    const uint32_t fixed[13] = {kFixedSignature,
                                kFixedStructureVersion,
                                (kMajor << 16) | kMinor,
                                (kPatch << 16) | kTweak,
                                (kMajor << 16) | kMinor,
                                (kPatch << 16) | kTweak,
                                kFileFlagsMask,
                                0,
                                0,
                                kFileTypeApplication,
                                0,
                                0,
                                0};
    w.text("\\\t");
    for (int i = 0; i < 13; ++i) {
        if (i > 0)
            w.text(" ");
        w.hex(fixed[i], 8);
    }
    w.text("\n\\VarFileInfo\\Translation\t");
    w.hex(kLanguageFrench, 4);
    w.text(" ");
    w.hex(kCodePageUtf8, 4);
    w.text("\n");
    w.entry("ProductName", "Orbalink V2 Test Center");
    w.key("ProductVersion");
    w.version();
    w.text("\n");
    w.entry("OriginalFilename", "orbalink-testcenter");
    w.entry("FileDescription", "Orbalink V2 Test Center");
    w.key("FileVersion");
    w.version();
    w.text("\n");
    w.entry("CompanyName", "TALVENOR");
    w.entry("LegalCopyright", "© TALVENOR");
    w.entry("InternalName", "orbalink-testcenter");
    // Room is left for the NUL that ends the text.
    if (w.length >= kResourceCapacity)
        throw "version block too long";
    return w.buffer;
}

// The program's version block, kept in the executable for any reader of the
// file (this one included).
static_assert(std::string_view(version_info::kSectionName) == "otc_version");
[[gnu::section("otc_version"), gnu::used]] constexpr std::array<char, kResourceCapacity> kVersionResource =
    buildResource();

// --- reading the block back -------------------------------------------------

// The value of one path of the block, as the version API answers a query.
std::optional<QByteArray> query(const QByteArray& block, const QByteArray& path)
{
    for (const QByteArray& line : block.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab >= 0 && line.left(tab) == path)
            return line.mid(tab + 1);
    }
    return std::nullopt;
}

template <size_t N>
bool parseHexWords(const QByteArray& text, uint32_t (&words)[N], uint32_t largest)
{
    const QList<QByteArray> parts = text.simplified().split(' ');
    if (parts.size() != static_cast<qsizetype>(N))
        return false;
    for (size_t i = 0; i < N; ++i) {
        bool ok = false;
        const qulonglong value = parts[static_cast<qsizetype>(i)].toULongLong(&ok, 16);
        if (!ok || value > largest)
            return false;
        words[i] = static_cast<uint32_t>(value);
    }
    return true;
}

QString runningExecutable()
{
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationFilePath();
    return QStringLiteral("/proc/self/exe");
}

// --- ELF sections -----------------------------------------------------------

class FileReader {
public:
    explicit FileReader(QFile& file) : file_(file), size_(file.size()) {}

    uint64_t size() const { return static_cast<uint64_t>(size_); }

    // Exactly length bytes at offset, or nothing when the file is shorter.
    std::optional<QByteArray> read(uint64_t offset, uint64_t length)
    {
        const uint64_t size = static_cast<uint64_t>(size_);
        if (offset > size || length > size - offset)
            return std::nullopt;
        if (!file_.seek(static_cast<qint64>(offset)))
            return std::nullopt;
        QByteArray data = file_.read(static_cast<qint64>(length));
        if (static_cast<uint64_t>(data.size()) != length)
            return std::nullopt;
        return data;
    }

private:
    QFile& file_;
    qint64 size_;
};

template <typename Header, typename SectionHeader>
std::optional<QByteArray> findSection(FileReader& reader, const char* wanted)
{
    const std::optional<QByteArray> headerBytes = reader.read(0, sizeof(Header));
    if (!headerBytes)
        return std::nullopt;
    Header header;
    std::memcpy(&header, headerBytes->constData(), sizeof header);
    if (header.e_shoff == 0 || header.e_shentsize < sizeof(SectionHeader))
        return std::nullopt;

    const auto sectionHeader = [&](uint64_t index) -> std::optional<SectionHeader> {
        const std::optional<QByteArray> bytes =
            reader.read(header.e_shoff + index * header.e_shentsize, sizeof(SectionHeader));
        if (!bytes)
            return std::nullopt;
        SectionHeader section;
        std::memcpy(&section, bytes->constData(), sizeof section);
        return section;
    };

    // Files with very many sections keep the count and the name table's
    // index in the first section header.
    uint64_t count = header.e_shnum;
    uint64_t namesIndex = header.e_shstrndx;
    if (count == 0 || namesIndex == SHN_XINDEX) {
        const std::optional<SectionHeader> first = sectionHeader(0);
        if (!first)
            return std::nullopt;
        if (count == 0)
            count = first->sh_size;
        if (namesIndex == SHN_XINDEX)
            namesIndex = first->sh_link;
    }
    // Section headers must lie within the file; this also bounds the loop.
    if (header.e_shoff > reader.size() || count > (reader.size() - header.e_shoff) / header.e_shentsize ||
        namesIndex >= count)
        return std::nullopt;
    const std::optional<SectionHeader> namesSection = sectionHeader(namesIndex);
    if (!namesSection || namesSection->sh_type == SHT_NOBITS || namesSection->sh_size > kLargestNameTable)
        return std::nullopt;
    const std::optional<QByteArray> names = reader.read(namesSection->sh_offset, namesSection->sh_size);
    if (!names)
        return std::nullopt;

    const QByteArray wantedName(wanted);
    for (uint64_t index = 0; index < count; ++index) {
        const std::optional<SectionHeader> section = sectionHeader(index);
        if (!section)
            return std::nullopt;
        if (section->sh_name >= static_cast<uint64_t>(names->size()))
            continue;
        const char* name = names->constData() + section->sh_name;
        const size_t room = static_cast<size_t>(names->size()) - section->sh_name;
        if (strnlen(name, room) == room || wantedName != name)
            continue;
        if (section->sh_type == SHT_NOBITS || section->sh_size > static_cast<uint64_t>(kLargestSection))
            return std::nullopt;
        return reader.read(section->sh_offset, section->sh_size);
    }
    return std::nullopt;
}

} // namespace

namespace version_info {

std::optional<QByteArray> readElfSection(const QString& fileName, const char* sectionName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    FileReader reader(file);
    const std::optional<QByteArray> ident = reader.read(0, EI_NIDENT);
    if (!ident || std::memcmp(ident->constData(), ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    const int ownByteOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if ((*ident)[EI_DATA] != ownByteOrder)
        return std::nullopt;
    switch ((*ident)[EI_CLASS]) {
    case ELFCLASS64:
        return findSection<Elf64_Ehdr, Elf64_Shdr>(reader, sectionName);
    case ELFCLASS32:
        return findSection<Elf32_Ehdr, Elf32_Shdr>(reader, sectionName);
    default:
        return std::nullopt;
    }
}

} // namespace version_info

VerInfo::VerInfo() : VerInfo(runningExecutable()) {}

VerInfo::VerInfo(const QString& fileName) : fileName_(fileName)
{
    Load(fileName);
}

void VerInfo::reset()
{
    fixed_ = VersionFixedInfo{};
    languageId_ = 0;
    codePage_ = 0;
    for (QString& value : values_)
        value.clear();
}

void VerInfo::Load(const QString& fileName)
{
    fileName_ = fileName;
    reset();
    std::optional<QByteArray> block = version_info::readElfSection(fileName, version_info::kSectionName);
    if (!block)
        return;
    // The block is text up to its first NUL; the rest is padding.
    const qsizetype end = block->indexOf('\0');
    if (end >= 0)
        block->truncate(end);

    const std::optional<QByteArray> fixedText = query(*block, QByteArrayLiteral("\\"));
    uint32_t fixed[13] = {};
    if (!fixedText || !parseHexWords(*fixedText, fixed, 0xFFFFFFFFU))
        return;
    std::memcpy(&fixed_, fixed, sizeof fixed_);

    const std::optional<QByteArray> translationText = query(*block, QByteArrayLiteral("\\VarFileInfo\\Translation"));
    uint32_t translation[2] = {};
    if (!translationText || !parseHexWords(*translationText, translation, 0xFFFFU))
        return;
    languageId_ = static_cast<uint16_t>(translation[0]);
    codePage_ = static_cast<uint16_t>(translation[1]);

    const QByteArray prefix = QByteArrayLiteral("\\StringFileInfo\\") +
                              QByteArray::number(languageId_, 16).toUpper().rightJustified(4, '0') +
                              QByteArray::number(codePage_, 16).toUpper().rightJustified(4, '0') + '\\';
    for (size_t i = 0; i < VersionInfoKeys.size(); ++i) {
        const std::optional<QByteArray> value = query(*block, prefix + VersionInfoKeys[i]);
        values_[i] = value ? QString::fromUtf8(*value) : QString();
    }
}

QString VerInfo::Value(int index) const
{
    return index >= 0 && index < static_cast<int>(values_.size()) ? values_[static_cast<size_t>(index)] : QString();
}

QString VerInfo::Value(const char* key) const
{
    for (size_t i = 0; i < VersionInfoKeys.size(); ++i)
        if (std::strcmp(VersionInfoKeys[i], key) == 0)
            return values_[i];
    return {};
}

QString VerInfo::ProductVersionText() const
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(fixed_.dwProductVersionMS >> 16)
        .arg(fixed_.dwProductVersionMS & 0xFFFF)
        .arg(fixed_.dwProductVersionLS >> 16)
        .arg(fixed_.dwProductVersionLS & 0xFFFF);
}

const VerInfo& ProgramVersionInfo()
{
    static const VerInfo info;
    return info;
}

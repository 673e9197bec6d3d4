// The version information read from executables: the program's own, and
// small hand-made files, sound or damaged.

#include "support/version_info.h"

#include "../common/program_version.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <elf.h>

#include <cstring>

using testing_common::expectedProgramVersion;

namespace {

// Each value spoils one part of the otherwise sound file makeElf builds. SectionPastEnd and
// HeadersPastEnd point an offset far beyond the last byte. HugeSectionCount uses the ELF escape
// where a count of 0 sends the reader to the null section's size for the real count.
// NameOutsideTable gives a name index past the name table. Truncated cuts the file short.
enum class Damage { None, SectionPastEnd, HeadersPastEnd, HugeSectionCount, NameOutsideTable, Truncated };

// Copies the raw bytes of `value` to `offset`, growing the array when they would run past its end.
// makeElf writes the section headers back to back from the array's end, so every byte a resize
// adds is overwritten at once.
template <typename T>
void put(QByteArray& file, qsizetype offset, const T& value)
{
    if (file.size() < offset + static_cast<qsizetype>(sizeof value))
        file.resize(offset + static_cast<qsizetype>(sizeof value));
    std::memcpy(file.data() + offset, &value, sizeof value);
}

// A minimal ELF file of this machine's byte order: a null section, the
// section name table and one named section holding `content`.
template <typename Ehdr, typename Shdr, unsigned char Class>
QByteArray makeElf(const QByteArray& sectionName, const QByteArray& content, Damage damage = Damage::None)
{
    // The explicit length 11 is needed because the literal starts with a NUL, which a plain
    // C-string constructor would stop at. Index 0 is the empty name, ".shstrtab" starts at 1 and
    // `sectionName` starts at 11; the sh_name values below rely on these offsets.
    const QByteArray names = QByteArray("\0.shstrtab\0", 11) + sectionName + '\0';
    // The header's bytes are reserved first and filled in at the end, once the offsets of the
    // content, the names and the section headers are known.
    QByteArray file(sizeof(Ehdr), '\0');
    const qsizetype contentOffset = file.size();
    file += content;
    const qsizetype namesOffset = file.size();
    file += names;
    // The section header table goes last, so the file's size at this point is where it starts.
    const qsizetype headersOffset = file.size();

    // Value-initialisation zeroes every field not set below, such as the program header offset and
    // count.
    Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = Class;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Ehdr);
    // 0x7FFFFFF0 lies far beyond a file of a few hundred bytes, so a reader that checks the header
    // table against the file size must give up.
    header.e_shoff = damage == Damage::HeadersPastEnd ? 0x7FFFFFF0 : headersOffset;
    header.e_shentsize = sizeof(Shdr);
    // With e_shnum 0, the ELF standard places the real count in the null section's sh_size, which
    // HugeSectionCount sets to 0x7FFFFFFF.
    header.e_shnum = damage == Damage::HugeSectionCount ? 0 : 3;
    // Section 1, the second header written below, holds the names.
    header.e_shstrndx = 1;

    Shdr none{};
    if (damage == Damage::HugeSectionCount)
        none.sh_size = 0x7FFFFFFF;
    Shdr nameTable{};
    nameTable.sh_name = 1;
    nameTable.sh_type = SHT_STRTAB;
    nameTable.sh_offset = namesOffset;
    nameTable.sh_size = names.size();
    Shdr section{};
    // 11 is where `sectionName` starts in `names`; 5000 lies past the table's 11 + name length + 1
    // bytes.
    section.sh_name = damage == Damage::NameOutsideTable ? 5000 : 11;
    section.sh_type = SHT_PROGBITS;
    section.sh_offset = damage == Damage::SectionPastEnd ? 0x7FFFFF00 : contentOffset;
    section.sh_size = content.size();

    // The header goes in last because e_shoff needed headersOffset. It overwrites only the zeroed
    // bytes reserved at the start.
    put(file, 0, header);
    put(file, headersOffset, none);
    put(file, headersOffset + sizeof(Shdr), nameTable);
    put(file, headersOffset + 2 * sizeof(Shdr), section);
    // Only the null section header is kept, while the header still declares 3 sections, so the
    // name table's and the named section's headers are missing.
    if (damage == Damage::Truncated)
        file.truncate(headersOffset + sizeof(Shdr));
    return file;
}

// Product and file version 1.7.0.0.
const QByteArray kFixed170 = "FEEF04BD 00010000 00010007 00000000 00010007 00000000 0000003F 00000000 "
                             "00040004 00000001 00000000 00000000 00000000";

// Builds the section content the reader parses: a fixed record, an optional translation, and
// string values keyed by a translation path. The last string belongs to translation 040904E4, not
// to 040C04E4, so a lookup keyed by the declared translation must not find it.
QByteArray block(bool withTranslation, const QByteArray& fixed = kFixed170)
{
    QByteArray text = "\\\t" + fixed + "\n";
    if (withTranslation)
        text += "\\VarFileInfo\\Translation\t040C 04E4\n";
    text += "\\StringFileInfo\\040C04E4\\ProductName\tBanc d'essai\n"
            "\\StringFileInfo\\040C04E4\\ProductVersion\t9.9.9.9\n"
            "\\StringFileInfo\\040C04E4\\CompanyName\tÉtablissements Test\n"
            "\\StringFileInfo\\040904E4\\Comments\tanother translation\n";
    return text + QByteArray(16, '\0');
}

} // namespace

// Each slot writes its executable into the temporary directory and reads it back through VerInfo.
class VersionInfoTest : public QObject {
    Q_OBJECT

private:
    // QTemporaryDir deletes the directory and every file written into it when the test object is
    // destroyed.
    QTemporaryDir dir_;

    // Aborts the whole run on a failed or short write, so no case ever reads a partial file.
    QString writeFile(const char* name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(QString::fromLatin1(name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    // Reads the running test executable itself, which must carry its own version section. No
    // Comments key exists for the declared translation, so the lookup gives an empty string.
    void programCarriesItsOwnVersionInformation()
    {
        const VerInfo& info = ProgramVersionInfo();
        QCOMPARE(info.FileName(), QCoreApplication::applicationFilePath());
        QCOMPARE(info.ProductVersionText(), expectedProgramVersion());
        QCOMPARE(info.FixedInfo().dwSignature, 0xFEEF04BDU);
        QCOMPARE(info.LanguageId(), uint16_t(0x040C));
        QCOMPARE(info.CodePage(), uint16_t(65001));
        QCOMPARE(info.Value("ProductName"), QStringLiteral("Orbalink V2 Test Center"));
        QCOMPARE(info.Value("ProductVersion"), expectedProgramVersion());
        QCOMPARE(info.Value("LegalCopyright"), QStringLiteral("© TALVENOR"));
        QCOMPARE(info.Value("Comments"), QString());
    }

    void versionInformationOfOtherFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("productName");

        using Elf64 = QByteArray (*)(const QByteArray&, const QByteArray&, Damage);
        // Both instantiations share one pointer type because their signatures are identical.
        const Elf64 elf64 = &makeElf<Elf64_Ehdr, Elf64_Shdr, ELFCLASS64>;
        const Elf64 elf32 = &makeElf<Elf32_Ehdr, Elf32_Shdr, ELFCLASS32>;
        QTest::newRow("64-bit") << elf64("otc_version", block(true), Damage::None) << "1.7.0.0" << 0x040C
                                << "Banc d'essai";
        QTest::newRow("32-bit") << elf32("otc_version", block(true), Damage::None) << "1.7.0.0" << 0x040C
                                << "Banc d'essai";
        // The fixed record is kept; the strings need the translation.
        QTest::newRow("no translation") << elf64("otc_version", block(false), Damage::None) << "1.7.0.0" << 0 << "";
        // Cutting at the last space drops the record's final word. A fixed record one field short
        // discards everything, including the strings.
        QTest::newRow("short fixed record")
            << elf64("otc_version", block(true, kFixed170.left(kFixed170.lastIndexOf(' '))), Damage::None) << "0.0.0.0"
            << 0 << "";
        // The content is sound but sits under a name the reader does not look for.
        QTest::newRow("other section") << elf64("otc_other", block(true), Damage::None) << "0.0.0.0" << 0 << "";
        QTest::newRow("section past the end")
            << elf64("otc_version", block(true), Damage::SectionPastEnd) << "0.0.0.0" << 0 << "";
        QTest::newRow("headers past the end")
            << elf64("otc_version", block(true), Damage::HeadersPastEnd) << "0.0.0.0" << 0 << "";
        QTest::newRow("huge section count")
            << elf64("otc_version", block(true), Damage::HugeSectionCount) << "0.0.0.0" << 0 << "";
        QTest::newRow("name outside the table")
            << elf64("otc_version", block(true), Damage::NameOutsideTable) << "0.0.0.0" << 0 << "";
        QTest::newRow("truncated") << elf64("otc_version", block(true), Damage::Truncated) << "0.0.0.0" << 0 << "";
        // The bare block, with no ELF wrapper around it.
        QTest::newRow("not an executable") << block(true) << "0.0.0.0" << 0 << "";
        QTest::newRow("empty file") << QByteArray() << "0.0.0.0" << 0 << "";
    }

    // Every row writes to the same file name, and opening with WriteOnly truncates whatever the
    // previous row left there.
    void versionInformationOfOtherFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, version);
        QFETCH(int, language);
        QFETCH(QString, productName);
        const QString path = writeFile("program", file);
        VerInfo info(path);
        QCOMPARE(info.FileName(), path);
        QCOMPARE(info.ProductVersionText(), version);
        QCOMPARE(int(info.LanguageId()), language);
        QCOMPARE(info.Value("ProductName"), productName);
        QCOMPARE(info.Value("ProductVersion"), productName.isEmpty() ? QString() : QStringLiteral("9.9.9.9"));
        QCOMPARE(info.Value("CompanyName"), productName.isEmpty() ? QString() : QStringLiteral("Établissements Test"));
        // A key of another translation is not this file's.
        QCOMPARE(info.Value("Comments"), QString());
    }

    // Load on a path that does not exist must clear every value read from the earlier file, while
    // FileName still reports the new path.
    void loadingAnotherFileForgetsTheFirst()
    {
        VerInfo info(writeFile("sound", makeElf<Elf64_Ehdr, Elf64_Shdr, ELFCLASS64>("otc_version", block(true))));
        QCOMPARE(info.ProductVersionText(), QStringLiteral("1.7.0.0"));
        info.Load(dir_.filePath(QStringLiteral("missing")));
        QCOMPARE(info.ProductVersionText(), QStringLiteral("0.0.0.0"));
        QCOMPARE(info.CodePage(), uint16_t(0));
        QCOMPARE(info.Value(0), QString());
        QCOMPARE(info.FileName(), dir_.filePath(QStringLiteral("missing")));
    }
};

// The GUI-less main creates a QCoreApplication, which applicationFilePath in the first test needs.
QTEST_GUILESS_MAIN(VersionInfoTest)
#include "version_info_test.moc"

// The parameter file: keys PRM_0..PRM_399 in [Parametres ORBA2], read with
// Windows INI rules, rewritten without disturbing what else the file holds.

#include "params/parameter_file.h"
#include "params/parameter_transfer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using params::ParameterFile;

namespace {

class ParameterFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    QString path_ = dir_.filePath(QStringLiteral("ORBA2Prms.ini"));

    void write(const QByteArray& text)
    {
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QByteArray contents() const
    {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The file's lines without the blank ones, whose number is the INI library's business.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        for (const QByteArray& line : contents().split('\n'))
            if (!line.trimmed().isEmpty())
                result.push_back(line.toStdString());
        return result;
    }
};

} // namespace

TEST_F(ParameterFileTest, ANewFileHoldsTheKeysInAscendingOrderAsKeyEqualsValue)
{
    ParameterFile file(path_);
    ASSERT_EQ(file.open(), ParameterFile::OpenResult::Missing);
    for (int n = 0; n < params::kFileParameterCount; ++n)
        file.setValue(n, n == 7 ? -2147483647 - 1 : n * 3 - 100);
    ASSERT_TRUE(file.save()) << file.errorString().toStdString();

    const std::vector<std::string> saved = lines();
    ASSERT_EQ(saved.size(), 401u);
    EXPECT_EQ(saved[0], "[Parametres ORBA2]");
    EXPECT_EQ(saved[1], "PRM_0=-100");
    EXPECT_EQ(saved[8], "PRM_7=-2147483648");
    EXPECT_EQ(saved[400], "PRM_399=1097");
    for (int n = 0; n < params::kFileParameterCount; ++n)
        EXPECT_EQ(saved[size_t(n) + 1].rfind("PRM_" + std::to_string(n) + "=", 0), 0u) << n;
    EXPECT_FALSE(contents().contains('\r'));

    ParameterFile again(path_);
    ASSERT_EQ(again.open(), ParameterFile::OpenResult::Opened);
    EXPECT_EQ(again.value(7), -2147483647 - 1);
    EXPECT_EQ(again.value(399), 1097);
}

TEST_F(ParameterFileTest, ValuesAreReadAsTheProgramReadsIntegers)
{
    write("[Parametres ORBA2]\n"
          "PRM_0=12\n"
          "PRM_1 =   -5   \n"
          "PRM_2=$FF\n"
          "PRM_3=0xFFFFFFFF\n"
          "PRM_4=\"7\"\n"
          "PRM_5=abc\n"
          "PRM_6=\n"
          "PRM_7=99999999999\n"
          "prm_8=8\n"
          "PRM_9=1\n"
          "PRM_9=2\n"
          "PRM_10=4 ; no comment after a value\n"
          "[Other]\n"
          "PRM_11=11\n");
    ParameterFile file(path_);
    ASSERT_EQ(file.open(), ParameterFile::OpenResult::Opened);
    const std::optional<int32_t> expected[] = {
        12, -5, 255, -1, 7, std::nullopt, std::nullopt, std::nullopt, 8, 1, std::nullopt, std::nullopt};
    for (int n = 0; n < int(std::size(expected)); ++n)
        EXPECT_EQ(file.value(n), expected[n]) << "PRM_" << n;
    EXPECT_TRUE(file.hasKey(5));
    EXPECT_FALSE(file.hasKey(11));
}

TEST_F(ParameterFileTest, ARewriteKeepsEverythingElseInPlace)
{
    write("\xEF\xBB\xBF; written by the bench\r\n"
          "[Machine]\r\n"
          "name=Fraiseuse 2\r\n"
          "\r\n"
          "[parametres orba2]\r\n"
          "; homing first\r\n"
          "PRM_12=5\r\n"
          "prm_3=1\r\n"
          "PRM_3=9\r\n"
          "PRM_0=abc\r\n"
          "\r\n"
          "[After]\r\n"
          "k=v\r\n"
          "; end of file\r\n");
    ParameterFile file(path_);
    ASSERT_EQ(file.open(), ParameterFile::OpenResult::Opened);
    file.setValue(3, 30);
    file.setValue(0, 100);
    file.setValue(1, 101);
    file.setValue(12, -12);
    file.setValue(2, 102);
    ASSERT_TRUE(file.save());

    const QByteArray text = contents();
    EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(text.count("\r\n"), text.count('\n')) << "line endings changed";
    const std::vector<std::string> expected = {
        "\xEF\xBB\xBF; written by the bench",
        "[Machine]",
        "name=Fraiseuse 2",
        "[parametres orba2]",
        "; homing first",
        "PRM_12=-12",
        "prm_3=30",
        "PRM_0=100",
        "PRM_1=101",
        "PRM_2=102",
        "[After]",
        "k=v",
        "; end of file",
    };
    std::vector<std::string> saved = lines();
    for (std::string& line : saved)
        line = QByteArray::fromStdString(line).trimmed().toStdString();
    EXPECT_EQ(saved, expected);
}

// Windows reads a key written twice at its first line; a rewrite keeps the
// lines of a key it did not set (moved up to the first), and one line for a
// key it set.
TEST_F(ParameterFileTest, DuplicateKeysAreReadAtTheFirstAndFoldedOnlyWhenSet)
{
    write("[Parametres ORBA2]\nPRM_7=1\nPRM_8=3\nPRM_7=2\nPRM_9=4\nPRM_9=5\n");
    ParameterFile file(path_);
    ASSERT_EQ(file.open(), ParameterFile::OpenResult::Opened);
    EXPECT_EQ(file.value(7), 1);
    file.setValue(9, 6);
    ASSERT_TRUE(file.save());
    const std::vector<std::string> expected = {"[Parametres ORBA2]", "PRM_7=1", "PRM_7=2", "PRM_8=3", "PRM_9=6"};
    EXPECT_EQ(lines(), expected);
}

TEST_F(ParameterFileTest, TheSectionIsFoundWhateverItsCaseAndEvenEmpty)
{
    const struct {
        const char* text;
        bool hasSection;
    } cases[] = {
        {"[Parametres ORBA2]\nPRM_1=1\n", true},
        {"[PARAMETRES orba2]\n", true},
        {"; nothing yet\n[Parametres ORBA2]\n[Other]\nPRM_1=1\n", true},
        {"[Parametres]\nPRM_1=1\n", false},
        {"PRM_1=1\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        write(c.text);
        ParameterFile file(path_);
        ASSERT_EQ(file.open(), ParameterFile::OpenResult::Opened) << c.text;
        EXPECT_EQ(file.hasSection(), c.hasSection) << c.text;
    }
}

TEST_F(ParameterFileTest, ALoneCarriageReturnEndsALineAsTheIniReaderSays)
{
    // A key after a comment and a lone CR is a key of its own, outside the
    // section: a rewrite must not carry it into the section (found by fuzzing).
    write("other=4\n; a comment\rPRM_5=7\n");
    ParameterFile file(path_);
    ASSERT_EQ(file.open(), ParameterFile::OpenResult::Opened);
    EXPECT_FALSE(file.hasKey(5));
    file.setValue(335, -219);
    ASSERT_TRUE(file.save());
    ParameterFile reopened(path_);
    ASSERT_EQ(reopened.open(), ParameterFile::OpenResult::Opened);
    EXPECT_FALSE(reopened.hasKey(5));
    EXPECT_EQ(reopened.value(335), -219);
}

// A key a load would skip must be named as skipped: PRM_09 is not PRM_9
// for the tools that share the file.
TEST(ParameterKeys, OnlyPrmWithANumberFrom0To399NamesAParameter)
{
    const struct {
        const char* key;
        std::optional<int> number;
    } cases[] = {
        {"PRM_0", 0},
        {"prm_399", 399},
        {"Prm_12", 12},
        {"PRM_400", std::nullopt},
        {"PRM_09", std::nullopt},
        {"PRM_-1", std::nullopt},
        {"PRM_ 5", std::nullopt},
        {"PMR_10", std::nullopt},
        {"PRM_", std::nullopt},
        {"PRM_5x", std::nullopt},
        {"PRM_1000", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(params::parameterNumberOfKey(QString::fromLatin1(c.key)), c.number) << c.key;
}

TEST_F(ParameterFileTest, TheSectionsOtherKeysAreListedInFileOrder)
{
    write("[Parametres ORBA2]\nPMR_10=1\nPRM_1=2\nPRM_400=3\nprm_2=4\nPMR_10=5\n[Autre]\nX=1\n");
    ParameterFile file(path_);
    ASSERT_EQ(file.open(), ParameterFile::OpenResult::Opened);
    EXPECT_EQ(file.otherKeys(), (QStringList{QStringLiteral("PMR_10"), QStringLiteral("PRM_400")}));
}

TEST(ParameterNumbers, RunsAreFolded)
{
    const struct {
        std::vector<int> numbers;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{5}, "5"},
        {{3, 4}, "3-4"},
        {{0, 1, 2, 7, 9, 10, 399}, "0-2, 7, 9-10, 399"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(params::numberList(c.numbers).toStdString(), c.text);
}

TEST_F(ParameterFileTest, AFileThatCannotBeReadIsNeitherReadNorReplaced)
{
    // A UTF-16 file would be cut at its first zero byte by a rewrite.
    const QByteArray utf16("\xFF\xFE[\0S\0]\0", 8);
    write(utf16);
    ParameterFile binary(path_);
    EXPECT_EQ(binary.open(), ParameterFile::OpenResult::Unreadable);
    EXPECT_EQ(contents(), utf16);

    ASSERT_TRUE(QFile::remove(path_));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("ORBA2Prms.ini")));
    ParameterFile directory(path_);
    EXPECT_EQ(directory.open(), ParameterFile::OpenResult::Unreadable);
    EXPECT_FALSE(directory.errorString().isEmpty());
}

TEST_F(ParameterFileTest, ASaveThatCannotWriteSaysSo)
{
    ParameterFile file(dir_.filePath(QStringLiteral("no-such-folder/ORBA2Prms.ini")));
    ASSERT_EQ(file.open(), ParameterFile::OpenResult::Missing);
    file.setValue(0, 1);
    EXPECT_FALSE(file.save());
    EXPECT_FALSE(file.errorString().isEmpty());
}

// A long file is read a piece at a time: whatever falls on a piece's edge
// (a comment and its key, a section's keys) reads and rewrites as a short
// file's would.
TEST_F(ParameterFileTest, ALongFileReadsAndRewritesAsAShortOne)
{
    std::vector<std::string> expected = {"\xEF\xBB\xBF; written by the bench", "[Machine]", "name=Fraiseuse 2"};
    for (int section = 0; section < 40; ++section) {
        expected.push_back("[Section " + std::to_string(section) + "]");
        for (int key = 0; key < 50; ++key) {
            expected.push_back("; comment " + std::to_string(key));
            expected.push_back("key_" + std::to_string(key) + "=value " + std::to_string(section));
        }
    }
    expected.push_back("[Parametres ORBA2]");
    for (int n = 0; n < params::kFileParameterCount; ++n) {
        if (n % 7 == 0)
            expected.push_back("; parameter " + std::to_string(n));
        expected.push_back("PRM_" + std::to_string(n) + "=" + std::to_string(n * 2));
    }
    expected.push_back("[After]");
    expected.push_back("k=v");
    expected.push_back("; end of file");
    QByteArray text;
    for (const std::string& line : expected)
        text += QByteArray::fromStdString(line) + "\r\n";
    ASSERT_GT(text.size(), 64 * 1024);
    write(text);

    ParameterFile file(path_);
    ASSERT_EQ(file.open(), ParameterFile::OpenResult::Opened);
    for (int n = 0; n < params::kFileParameterCount; ++n)
        ASSERT_EQ(file.value(n), std::optional<int32_t>(n * 2)) << n;
    EXPECT_TRUE(file.otherKeys().isEmpty());
    EXPECT_EQ(file.sectionHeadings(), 1);
    file.setValue(300, -1);
    ASSERT_TRUE(file.save());
    *std::find(expected.begin(), expected.end(), "PRM_300=600") = "PRM_300=-1";
    std::vector<std::string> saved = lines();
    for (std::string& line : saved)
        line = QByteArray::fromStdString(line).trimmed().toStdString();
    EXPECT_EQ(saved, expected);
}

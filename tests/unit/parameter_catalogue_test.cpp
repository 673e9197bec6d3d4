// The parameter catalogue's shape (sections, numbers, field sizes) and the
// checking of typed values before they are written.

#include "params/parameter_catalogue.h"
#include "params/parameter_values.h"

#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using params::kParameterRowCount;

namespace {

// Returns a catalogue row by its position in ParameterTable, using the bounds-checked at().
const params::TParameterInfo& row(int index)
{
    return ParameterTable.at(size_t(index));
}

// A text the board's 8-bit tools can hold: Windows-1252 letters within the field.
bool fitsField(const char* utf8, int maxCharacters)
{
    // Refuses any UTF-16 unit above 0xFF, in 0x80..0x9F, or below a space. Every kept unit is then
    // one character, so size() counts characters.
    const QString text = QString::fromUtf8(utf8);
    for (const QChar c : text)
        if (c.unicode() > 0xFF || (c.unicode() >= 0x80 && c.unicode() < 0xA0) || c.unicode() < 0x20)
            return false;
    return text.size() <= maxCharacters;
}

} // namespace

TEST(ParameterCatalogue, SectionRowsSitWhereTheWindowShowsThem)
{
    // Maps a row index to the heading of each section row; every other row must be a parameter.
    const std::map<int, std::string> sections = {
        {3, "DEPLACEMENTS"},      {13, "ORIGINE"},           {38, "LIMIT SWITCH"},        {60, "IO"},
        {75, "ZONES ASPIRATION"}, {78, "OVERRIDE"},          {82, "THC CONTROL"},         {103, "Clavier matriciel"},
        {108, "Entrée encodeur"}, {110, "Interface MODBUS"}, {114, "Interpreteur BASIC"}, {116, "Driver pas à pas"},
    };
    for (int index = 0; index < kParameterRowCount; ++index) {
        SCOPED_TRACE(index);
        const auto section = sections.find(index);
        // ASSERT, so a misplaced section stops before its placeholder fields are checked.
        ASSERT_EQ(row(index).isSection(), section != sections.end());
        if (section == sections.end())
            continue;
        EXPECT_EQ(row(index).name, section->second);
        EXPECT_STREQ(row(index).identifier, "------------");
        EXPECT_STREQ(row(index).unit, "--");
        EXPECT_STREQ(row(index).description, "--");
        EXPECT_EQ(row(index).minimum, 0);
        EXPECT_EQ(row(index).defaultValue, 0);
        // Section rows hold placeholder texts and zero limits, except that the first two headings
        // keep a maximum of 100000.
        EXPECT_EQ(row(index).maximum, index == 3 || index == 13 ? 100000 : 0);
    }
}

TEST(ParameterCatalogue, EachBoardParameterHasOneRow)
{
    std::set<int32_t> numbers;
    for (int index = 0; index < kParameterRowCount; ++index) {
        if (row(index).isSection())
            continue;
        SCOPED_TRACE(index);
        // insert returns false for a board number already seen.
        EXPECT_TRUE(numbers.insert(row(index).number).second) << "number " << row(index).number << " twice";
        EXPECT_GE(row(index).number, 0);
        EXPECT_LE(row(index).number, 139);
    }
    // 106 parameter rows have distinct numbers within 0..139, so 34 numbers of that range have no
    // row.
    EXPECT_EQ(numbers.size(), 106u);
    // Parameters that live elsewhere (driver chip words, the gaps) have no row.
    for (int32_t absent : {16, 21, 64, 67, 125, 134, 138})
        EXPECT_EQ(numbers.count(absent), 0u) << absent;
}

TEST(ParameterCatalogue, TextsFitTheBoardToolsFields)
{
    for (int index = 0; index < kParameterRowCount; ++index) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(fitsField(row(index).name, 49)) << row(index).name;
        EXPECT_TRUE(fitsField(row(index).identifier, 49)) << row(index).identifier;
        EXPECT_TRUE(fitsField(row(index).unit, 99)) << row(index).unit;
        EXPECT_TRUE(fitsField(row(index).description, 99)) << row(index).description;
        // flag is 1 on every row, sections included, except row 102.
        EXPECT_EQ(row(index).flag, index == 102 ? 0 : 1);
    }
}

TEST(ParameterCatalogue, UnnamedRowsAreTheThcKeyboardModbusAndLaterOnes)
{
    std::set<int> unnamed;
    // Rows 84..102 and the listed rows have an empty name; every other row, sections included, has
    // one. Every row has an identifier.
    for (int index = 84; index <= 102; ++index)
        unnamed.insert(index);
    for (int index : {104, 105, 106, 107, 109, 111, 112, 113, 115, 117})
        unnamed.insert(index);
    for (int index = 0; index < kParameterRowCount; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(std::string(row(index).name).empty(), unnamed.count(index) == 1);
        EXPECT_NE(std::string(row(index).identifier), "");
    }
}

// Rows picked where a slip in copying shows: accents, blanks kept inside
// and at the end of texts, negative limits, the odd identifiers.
TEST(ParameterCatalogue, RowsKeepTheirExactTexts)
{
    // Row index and board number differ: row 10 holds number 37.
    struct Expected {
        int index;
        int32_t number;
        const char* identifier;
        const char* name;
        const char* unit;
        int32_t minimum, maximum, defaultValue;
        const char* description;
    };
    // A maximum of -1 on rows 63 and 69 is kept as written. Identifiers with an inner space and
    // descriptions with trailing blanks are compared byte for byte.
    const Expected cases[] = {
        {0, 0, "EE_MAX_XSPEED", "Unused", "Hz", 0, 0, 0, "Unused parameter"},
        {5, 4, "EE_DEFAULT_ACCEL", "Acceleration", "KHz/s^2", 0, 1000000, 100, "movement acceleration"},
        {10, 37, "EE_ASENS", "Sens rotation A", "", 0, 1, 0, "Adjust A axes rotation direction"},
        {12, 86, "EE_COUPLAGE_AXE", "Couplage Axe X et A", "", 0, 1, 0, "Axe X et A liés si 1; X lié à B si 2"},
        {19, 12, "EE_ORIGINE_SPEED_RAPIDE", "Vitesse rapide origine X", "Hz", 0, 100000, 5000, ""},
        {30, 15, "EE_ORIGINE_SPEED_LENTE", "Vitesse dégagement contacts origine", "Hz", 0, 100000, 1000, ""},
        {59, 124, "EE_ACTION_FDC", "Limit switch Action", "", 0, 127, 0,
         "Action 0:Stop all, 1:slow stop all, 2:slow stop axe, 3:stop axe, 4:Stop all and lock)"},
        {63, 87, "EE_OUTPUT_SET_NC_READY", "Output Set Board Ready", "", 0, -1, 0,
         "Output seted when board is ready (unlocked)"},
        {69, 47, "EE_OUTPUT_START", "Output Boot state", "", 0, -1, 0, "Initial Output state after boot"},
        {70, 129, "EE_FILTRE_ENTREE", "Input filter", "x5ms", 0, 31, 0, "for 3 axis version only "},
        {71, 130, "EE_AOUT1_LOCKED_VALUE", "Analog. 1 Out state", "DAC Value", 0, 1023, 0,
         "Set initial analog output 1 value "},
        {76, 95, "EE_OUTPUT_ZONE", "N° Sortie Zone", "", 0, 32, 0, "No sortie à activer si X en ZONE 2"},
        {77, 96, "LIMITEX_ZONE1", "Pos. X limite zone 1", "%", -9999999, 9999999, 0, "Limite zone 1"},
        {80, 62, "EE_OVERRIDE_MINI", "Override Mini", "%", 1, 1000, 100, "Survitesse minimum"},
        {93, 75, "EE_THC_KP", "", "", 0, 100000, 100000, "Gain proportionel"},
        {100, 85, "EE_ THC_SOURCE", "", "", 0, 4, 0, "Source réglage THC (0=Soft, 1=AIN1..."},
        {102, 91, "EE_ EE_THC_SOURCE_MAXI", "", "", 0, 1024, 1024, "Limite haute consigne THC"},
        {112, 101, "EE_MODBUS_SPEED", "", "", 1, 7, 3, "1:4800;2:9600;3:19200;4:38400;5:57600;6:115200;7:256000"},
        {113, 102, "EE_MODBUS_PARITY", "", "", 0, 2, 0, "Parité (0:Aucune; 1:Impaire (Odd) ; 2:Paire (Even)"},
        {117, 139, "EE_SGVMIN", "", "", 0, 250000, 0, "Vitesse minimum detection décrochage (Hz)"},
    };
    for (const Expected& expected : cases) {
        SCOPED_TRACE(expected.index);
        const params::TParameterInfo& info = row(expected.index);
        EXPECT_EQ(info.number, expected.number);
        EXPECT_STREQ(info.identifier, expected.identifier);
        EXPECT_STREQ(info.name, expected.name);
        EXPECT_STREQ(info.unit, expected.unit);
        EXPECT_EQ(info.minimum, expected.minimum);
        EXPECT_EQ(info.maximum, expected.maximum);
        EXPECT_EQ(info.defaultValue, expected.defaultValue);
        EXPECT_STREQ(info.description, expected.description);
    }
}

TEST(ParameterValues, EveryParameterRowIsConvertedInCatalogueOrder)
{
    // Section rows are skipped whatever they hold; the texts use every form
    // of the integer conversion.
    const auto checked = params::checkValueTexts([](int index) -> QString {
        if (row(index).isSection())
            return QStringLiteral("not a number");
        switch (index) {
        case 10:
            return QStringLiteral("-1");
        case 77:
            return QStringLiteral("  -9999999");
        case 117:
            return QStringLiteral("$3D090");
        case 63:
            return QStringLiteral("0xFFFFFFFF");
        default:
            // Every other row gives ten times its index, so row 4 must come back as 40.
            return QString::number(index * 10);
        }
    });
    ASSERT_FALSE(checked.invalidRow);
    // One write per parameter row, matching the 106 distinct board numbers.
    ASSERT_EQ(checked.writes.size(), 106u);
    int previousRow = -1;
    for (const params::ParameterWrite& write : checked.writes) {
        // Writes come in increasing row order and carry the row's board number, not its index.
        EXPECT_GT(write.row, previousRow);
        EXPECT_FALSE(row(write.row).isSection());
        EXPECT_EQ(write.number, row(write.row).number);
        previousRow = write.row;
    }
    const std::map<int, int32_t> values = [&] {
        std::map<int, int32_t> byRow;
        for (const params::ParameterWrite& write : checked.writes)
            byRow[write.row] = write.value;
        return byRow;
    }();
    EXPECT_EQ(values.at(0), 0);
    EXPECT_EQ(values.at(4), 40);
    EXPECT_EQ(values.at(10), -1);
    // 0xFFFFFFFF wraps to -1, and $3D090 is 250000, which is row 117's maximum.
    EXPECT_EQ(values.at(63), -1);
    EXPECT_EQ(values.at(77), -9999999);
    EXPECT_EQ(values.at(117), 250000);
}

TEST(ParameterValues, TheFirstInvalidRowIsReportedAndNothingIsToBeWritten)
{
    struct Case {
        std::map<int, QString> texts; // every other row holds "1"
        int expectedRow;
    };
    // Rows are checked in order, so row 20's bare sign is reported before row 50's trailing blank.
    // Empty text and a value just past INT32_MAX are refused like any other.
    const Case cases[] = {
        {{{10, QStringLiteral("abc")}}, 10}, // the row index, not the board number 37
        {{{0, QString()}}, 0},
        {{{117, QStringLiteral("1.5")}}, 117},
        {{{50, QStringLiteral("12 ")}, {20, QStringLiteral("+")}}, 20},
        {{{4, QStringLiteral("2147483648")}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedRow);
        const auto checked = params::checkValueTexts([&](int index) {
            const auto text = c.texts.find(index);
            return text == c.texts.end() ? QStringLiteral("1") : text->second;
        });
        // Once any row fails, no writes are returned, so a partial set is never applied.
        ASSERT_TRUE(checked.invalidRow);
        EXPECT_EQ(*checked.invalidRow, c.expectedRow);
        EXPECT_TRUE(checked.writes.empty());
    }
}

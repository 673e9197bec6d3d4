#include "int_text.h"

namespace support {

namespace {

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Length of the hexadecimal prefix at the start of `text`, 0 if none.
qsizetype hexPrefixLength(QStringView text)
{
    if (text.startsWith(u'$') || text.startsWith(u'x') || text.startsWith(u'X'))
        return 1;
    if (text.startsWith(u"0x") || text.startsWith(u"0X"))
        return 2;
    return 0;
}

} // namespace

std::optional<int32_t> parseInt32(QStringView text)
{
    qsizetype pos = 0;
    while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t'))
        ++pos;

    bool negative = false;
    if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+')) {
        negative = text[pos] == u'-';
        ++pos;
    }

    const qsizetype prefix = hexPrefixLength(text.mid(pos));
    const bool hex = prefix > 0;
    pos += prefix;
    if (pos >= text.size())
        return std::nullopt;

    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    const int base = hex ? 16 : 10;
    uint64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = hexDigitValue(text[pos]);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        magnitude = magnitude * base + static_cast<uint64_t>(digit);
        if (magnitude > limit)
            return std::nullopt;
    }

    // Hexadecimal is a 32-bit two's-complement pattern; the sign then negates it.
    uint32_t pattern = static_cast<uint32_t>(magnitude);
    if (negative)
        pattern = 0u - pattern;
    return static_cast<int32_t>(pattern);
}

} // namespace support

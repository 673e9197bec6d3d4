/*
 * Turns one journal slot into one text line: milliseconds, entry name, arguments, then "= result"
 * and, when outputs were recorded, "-> values". It reads the slot's packed bytes in the order the
 * ring appended them. First come the integer arguments and each non-null sent byte block or text,
 * then the outputs added at finish.
 */
#include "journal_text.h"

#include "journal_slot.h"

#include <charconv>

namespace board {

namespace {

void appendNumber(std::string& to, int64_t value)
{
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    to.append(text, end);
}

void appendHex(std::string& to, const uint8_t* data, size_t count, bool cut)
{
    static const char digits[] = "0123456789abcdef";
    to += '<';
    for (size_t i = 0; i < count; ++i) {
        // High nibble first: the byte 0xa7 shows as a7.
        to += digits[data[i] >> 4];
        to += digits[data[i] & 15];
    }
    if (cut)
        to += "...";
    to += '>';
}

void appendQuoted(std::string& to, const char* text, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    to += '"';
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            to += '\\';
            to += static_cast<char>(c);
        } else if (c < 0x20) {
            to += "\\x";
            to += digits[c >> 4];
            to += digits[c & 15];
        } else {
            to += static_cast<char>(c);
        }
    }
    to += '"';
}

} // namespace

std::string formatCall(const JournalSlot& s)
{
    std::string text;
    const EntryShape& shape = shapeOf(s.entry);
    Unpacker in(s.data());
    text.reserve(64);
    appendNumber(text, s.ms);
    text += ' ';
    text += shape.name;
    text += '(';
    for (int i = 0; i < shape.parameters; ++i) {
        if (i > 0)
            text += ", ";
        if (shape.kinds[i] == Kind::Int) {
            // Every read here must match begin()'s appends in order and size, or later fields read
            // the wrong bytes.
            appendNumber(text, in.value<int32_t>());
        } else if ((s.nulls >> i) & 1U) {
            text += "null";
        } else if (shape.kinds[i] == Kind::Bytes) {
            const auto shown = in.value<uint8_t>();
            // The low seven bits hold the number of bytes kept, and the top bit marks a count that
            // passed sentLimit.
            const size_t count = shown & 0x7F;
            appendHex(text, in.bytes(count), count, (shown & 0x80) != 0);
        } else if (shape.kinds[i] == Kind::Text) {
            const auto length = in.value<uint16_t>();
            appendQuoted(text, reinterpret_cast<const char*>(in.bytes(length)), length);
        } else {
            // Pointers the library reads or writes keep no contents among the arguments.
            text += '&';
        }
    }
    text += ')';
    if ((s.flags & JournalSlot::Finished) == 0) {
        text += " = ?"; // still running: a dialog of the library is open
        return text;
    }
    text += " = ";
    appendNumber(text, s.result);
    if ((s.flags & JournalSlot::HasOutputs) != 0) {
        // Outputs are packed after all arguments, so they are read last.
        const auto count = in.value<uint16_t>();
        text += " -> ";
        if (shape.writesBytes) {
            appendHex(text, in.bytes(count), count, false);
        } else {
            for (uint16_t i = 0; i < count; ++i) {
                if (i > 0)
                    text += ' ';
                appendNumber(text, in.value<int32_t>());
            }
        }
    }
    return text;
}

} // namespace board

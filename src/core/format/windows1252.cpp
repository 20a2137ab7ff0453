/*
 * Converts text between Windows-1252 bytes and UTF-8. Decoding maps each byte to a code point,
 * taking bytes 0x80 to 0x9F from kHigh and every other byte as itself, and then encodes that code
 * point with appendUtf8. Encoding reads one UTF-8 character at a time with decodeUtf8 and maps it
 * back. Code points below 0x80 or from 0xA0 to 0xFF map to the byte of the same value, and the
 * others are searched for in kHigh. A character with no byte, or malformed input, raises Error
 * prefixed with the caller's `what`.
 */
#include "format/windows1252.h"

#include <array>
#include <cstdio>

#include "error.h"
#include "platform/platform.h"

namespace kelta::format {

namespace {

// Characters of the bytes 0x80 to 0x9F; the rest of the code page equals ISO 8859-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

void appendUtf8(std::string& out, char32_t c) {
    // The sequence length follows from the code point's range: one byte below 0x80, two below
    // 0x800, three below 0x10000, and four above that.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 character at `i` (advancing it); false for a malformed or overlong sequence,
// a surrogate or a value above U+10FFFF.
bool decodeUtf8(std::string_view text, std::size_t& i, char32_t& out) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        out = lead;
        ++i;
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07;
    } else {
        return false;
    }
    // A truncated sequence at the end of the text fails here, before any continuation byte is
    // read.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // This catches overlong three- and four-byte forms, values past U+10FFFF and UTF-16
    // surrogates.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return false;
    out = c;
    i += length;
    return true;
}

}  // namespace

char32_t unicodeOfWindows1252(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : static_cast<char32_t>(byte);
}

std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    // Each input byte yields at least one output byte, so the input size is a lower bound.
    out.reserve(bytes.size());
    for (char b : bytes) appendUtf8(out, unicodeOfWindows1252(static_cast<unsigned char>(b)));
    return out;
}

std::string utf8ToWindows1252(std::string_view utf8, std::string_view what) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        // The start of the character is kept so that the error can quote its bytes.
        const std::size_t start = i;
        char32_t c = 0;
        if (!decodeUtf8(utf8, i, c)) throw Error(std::string(what) + ": the text is not valid UTF-8");
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        bool found = false;
        // A linear search of the 32 entries, where entry k corresponds to byte 0x80 + k.
        for (std::size_t k = 0; k < kHigh.size() && !found; ++k) {
            if (kHigh[k] == c) {
                out += static_cast<char>(0x80 + k);
                found = true;
            }
        }
        if (!found) {
            char code[16];
            // The character is written with at least four hex digits.
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            throw Error(std::string(what) + ": the character \"" +
                        platform::utf8ToLocalText(utf8.substr(start, i - start)) + "\" (" + code +
                        ") has no place in Windows-1252, the code page of the database and the export files");
        }
    }
    return out;
}

std::string operatorTextToWindows1252(std::string_view localText, std::string_view what) {
    return utf8ToWindows1252(platform::localTextToUtf8(localText), what);
}

}  // namespace kelta::format

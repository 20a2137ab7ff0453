// The initialization-file text rules: reading any text is safe and bounded, and setting a key changes
// that key only. Input: a selector byte, names and a value separated by NUL bytes, then the content.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ascii.h"
#include "platform/ini_text.h"

namespace ini = kelta::platform::ini;

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "ini_text: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// The next piece up to a NUL byte (or the rest).
std::string_view take(std::string_view& in) {
    const std::size_t nul = in.find('\0');
    std::string_view piece = in.substr(0, nul);
    in.remove_prefix(nul == std::string_view::npos ? in.size() : nul + 1);
    return piece;
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A name or value the writer is meant for: one line, no blanks at its ends, none of `forbidden`.
bool plain(std::string_view s, std::string_view forbidden, bool mayBeEmpty) {
    if (s.empty()) return mayBeEmpty;
    if (blank(s.front()) || blank(s.back())) return false;
    for (char c : s)
        if (c == '\r' || c == '\n' || forbidden.find(c) != std::string_view::npos) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    if (in.empty()) return 0;
    const std::size_t maxLength = static_cast<unsigned char>(in.front()) % 64 + 1;
    in.remove_prefix(1);
    const std::string_view section = take(in), key = take(in), value = take(in), otherKey = take(in);
    const std::string_view content = in;

    // Reading anything: bounded by the maximum length.
    for (std::string_view k : {key, otherKey}) {
        auto got = ini::getValue(content, section, k, maxLength);
        if (got && got->size() > maxLength) fail("value longer than the maximum", *got);
    }

    // Writing a key the profile functions could write back: it reads back as written, every other key
    // of the section and the same key of every other section read as before.
    if (!plain(section, "[]", false) || !plain(key, "=[", false)) return 0;
    const bool quoted =
        value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    if (!plain(value, "", true) || quoted) return 0;
    const std::string after = ini::setValue(content, section, key, value);
    auto back = ini::getValue(after, section, key, 1 << 20);
    if (!back || *back != value) fail("written value does not read back", after);
    if (!kelta::equalsNoCase(otherKey, key)) {
        if (ini::getValue(content, section, otherKey, 1 << 20) !=
            ini::getValue(after, section, otherKey, 1 << 20))
            fail("another key of the section changed", after);
    }
    const std::string_view otherSection = otherKey;
    if (!kelta::equalsNoCase(otherSection, section)) {
        if (ini::getValue(content, otherSection, key, 1 << 20) !=
            ini::getValue(after, otherSection, key, 1 << 20))
            fail("the key of another section changed", after);
    }
    // Idempotent: writing the same value again changes nothing.
    if (ini::setValue(after, section, key, value) != after) fail("a second write changed the text", after);
    return 0;
}

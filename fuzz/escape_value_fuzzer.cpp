// EscapeValue: the escaped text holds none of the seven escaped bytes bare, reads back to the input,
// and appendEscapedValue gives the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "format/renderers.h"

namespace {

// Reports only the input's size, not its bytes, then aborts so the fuzzer keeps the crashing
// input.
[[noreturn]] void fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "escape_value: %s for an input of %zu bytes\n", what, input.size());
    std::abort();
}

}  // namespace

// Decodes the escaped text by hand. Any of the six bytes checked below found bare fails, and a
// backslash always starts a two-byte escape, so a bare backslash in the input is caught as an
// unknown or cut-off escape.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string escaped = kelta::format::EscapeValue(input);

    std::string back;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'')
            fail("bare byte", input);
        if (c != '\\') {
            back += c;
            continue;
        }
        if (++i == escaped.size()) fail("backslash at the end", input);
        switch (escaped[i]) {
            case '0':
                back += '\0';
                break;
            case 't':
                back += '\t';
                break;
            case 'n':
                back += '\n';
                break;
            case 'r':
                back += '\r';
                break;
            case '"':
                back += '"';
                break;
            case '\'':
                back += '\'';
                break;
            case '\\':
                back += '\\';
                break;
            default:
                fail("unknown escape", input);
        }
    }
    // The decoded bytes must equal the input exactly, embedded NULs included.
    if (back != input) fail("does not read back", input);

    // The prefix checks that appendEscapedValue appends after existing content instead of
    // replacing it.
    std::string appended = "prefix|";
    kelta::format::appendEscapedValue(appended, input);
    if (appended != "prefix|" + escaped) fail("appendEscapedValue differs", input);
    return 0;
}

// Letter case without a locale: only A to Z and a to z are folded, every other byte (Windows-1252
// letters above 127 included) compares as itself.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelta {

constexpr char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` holds `word` at offset `at`, letters A to Z compared without regard to case.
constexpr bool matchesNoCaseAt(std::string_view text, std::size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lowerAscii(text[at + i]) != lowerAscii(word[i])) return false;
    return true;
}

constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && matchesNoCaseAt(a, 0, b);
}

}  // namespace kelta

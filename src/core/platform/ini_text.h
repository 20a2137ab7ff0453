// Reading and editing the text of an initialization file ("[section]" lines and key=value lines)
// with the rules of the Windows profile functions. Pure text functions: the file access is the
// caller's, so that the rules can be used and tested on every platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelta::platform::ini {

// Value of `key` in `section`, both matched without regard to case (first match wins): blanks at both
// ends removed, then one pair of enclosing double or single quotes, then cut to `maxLength` characters.
// Nothing when the section or the key is missing.
std::optional<std::string> getValue(std::string_view content, std::string_view section, std::string_view key,
                                    std::size_t maxLength);

// The content with `key` in `section` set to `value`: an existing key line is replaced where it
// stands, a new key goes after the last key of the section, a missing section is added at the end.
// Every other line is kept byte for byte; new lines use the line ending the content already uses
// (CR LF for new content).
std::string setValue(std::string_view content, std::string_view section, std::string_view key,
                     std::string_view value);

}  // namespace kelta::platform::ini

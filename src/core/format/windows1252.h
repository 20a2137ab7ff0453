// Windows-1252, the code page of the LUMO database and of the files the export writes, and the
// conversion of what the operator types (UTF-8 on Linux, the ANSI code page on Windows) into it.
#pragma once

#include <string>
#include <string_view>

namespace kelta::format {

// The Unicode character of a Windows-1252 byte. The five bytes that the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control characters of the same number, as Windows
// converts them.
char32_t unicodeOfWindows1252(unsigned char byte);

// Windows-1252 bytes as UTF-8.
std::string windows1252ToUtf8(std::string_view bytes);

// UTF-8 text as Windows-1252 bytes. Raises kelta::Error "<what>: ..." naming the first character
// that the code page cannot hold (with its U+ number), or saying that the text is not UTF-8.
std::string utf8ToWindows1252(std::string_view utf8, std::string_view what);

// A text the operator typed, in the platform's own 8-bit encoding (an argument or a settings value
// of kelta-export), as Windows-1252: the separator and the filters meet the stored 8-bit texts and
// go into the 8-bit file, so they are compared and written in the database's code page. Raises as
// utf8ToWindows1252.
std::string operatorTextToWindows1252(std::string_view localText, std::string_view what);

}  // namespace kelta::format

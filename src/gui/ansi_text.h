// Conversions between the 8-bit texts of the core and the Unicode texts of the windows.
//
// Data from the LUMO database, the aliases file and the notices are Windows-1252 bytes; paths, the
// settings values and the messages of the core are in the platform's own 8-bit encoding (the ANSI
// code page on Windows, UTF-8 elsewhere).
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace kelta::gui {

// Windows-1252 bytes as Unicode. The five bytes that the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) become the control characters of the same number, as Windows converts them.
QString fromWindows1252(std::string_view bytes);

// Unicode as Windows-1252 bytes; a character the code page cannot hold becomes "?".
std::string toWindows1252(const QString& text);

// A text in the platform's 8-bit encoding as Unicode; bytes that are not valid there are read as
// Windows-1252 (a server message quoting stored data, for instance).
QString fromLocalText(std::string_view bytes);

// Unicode in the platform's 8-bit encoding (file names, settings values, login texts).
std::string toLocalText(const QString& text);

// A file or folder name typed by the operator, in the platform's 8-bit encoding
// (platform::localPathOf). Raises kelta::Error when the system cannot be given that name (on Windows:
// characters outside the ANSI code page, and no short name).
std::string toLocalPath(const QString& text);

}  // namespace kelta::gui

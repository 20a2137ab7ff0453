// The information message's tone preference: one text value per user, read and written through the
// per-user preference store (the registry under HKEY_CURRENT_USER on Windows, a preference file in
// the user's configuration folder elsewhere). The message box itself is the window program's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelta::notify {

// The key that holds the preference.
inline constexpr char kInformationKey[] = "SOFTWARE\\Tesmo\\Vandu";

// The tone of an information message.
inline constexpr std::uint16_t kInformationToneHz = 800;
inline constexpr std::int32_t kInformationToneMs = 100;

// A fixed substitution of characters that is its own inverse: digits map to digits, upper-case
// letters to upper-case letters, lower-case letters to lower-case letters, every other character to
// itself. The same call scrambles and unscrambles.
char UnscrambleChar(char c);

// UnscrambleChar applied to every character, in order.
std::string UnscrambleName(std::string_view name);

// The text value `Name` under `Key`, which is created when missing. A missing or empty value reads
// as empty and is then stored as an empty text. When the key can be neither opened nor created the
// result is empty and nothing is raised.
// Raises kelta::Error "Invalid data type for '<Name>'" when the value holds something other than
// text, and "Failed to set data for '<Name>'" when storing the empty text fails.
std::string ReadRegistryText(const std::string& Key, const std::string& Name);

// Stores `Value` as text under `Name` in `Key`, creating the key when missing. Does nothing when the
// key can be neither opened nor created; raises kelta::Error "Failed to set data for '<Name>'" when
// the key opened but the value could not be written.
void WriteRegistryText(const std::string& Key, const std::string& Name, const std::string& Value);

// Reads the preference anew and says whether this information message sounds its tone:
// - not set yet (missing or empty): stores "Y" (the tone is on from the next message), no tone now;
// - exactly "Y": tone;
// - anything else: no tone, and the value is left as it is.
// Errors of ReadRegistryText and WriteRegistryText pass through; the caller shows no box then.
bool informationToneWanted();

}  // namespace kelta::notify

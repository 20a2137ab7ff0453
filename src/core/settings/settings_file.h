// The settings file beside the program: eight texts of the main window in the section "general".
#pragma once

#include <array>
#include <optional>
#include <string>

namespace kelta::settings {

// The eight saved field texts. Starts with the fields' design values.
struct SettingsValues {
    std::string lblserver;
    std::string lbluser;
    std::string lblpassw;
    std::string lbldirektori;
    std::string lblseparate;
    std::string lblport;
    std::string lbldb;
    std::string lbldll;

    // The design values of the eight fields on this platform.
    static SettingsValues designValues();
};

// One key of the file and the field it stores, in the order keys are read and written.
struct SettingsKey {
    const char* name;
    std::string SettingsValues::*field;
};
extern const std::array<SettingsKey, 8> kSettingsKeys;

inline constexpr const char* kSection = "general";

// Settings file name for a program file name: every ".exe" (any letter case) becomes ".ini"; a name
// without ".exe" gets ".ini" appended, so the program's own file is never taken for its settings.
std::string iniNameFor(const std::string& programFileName);

// Full path of the settings file named `iniName` of a program in the running program's folder, worked
// out anew on every call: beside the program, or, when the program's folder cannot be written (an
// installed program on Linux), in the per-user config folder (platform::settingsFolder). `create`
// makes that per-user folder when it is the one chosen (before a save).
std::string settingsFilePathFor(const std::string& iniName, bool create = false);

// The settings file of the running program: settingsFilePathFor(iniNameFor(its file name)).
std::string settingsFilePath(bool create = false);

// Reads the eight keys into `values`; a missing file, section or key, or an empty value, leaves the
// field as it is. A protected password that cannot be unprotected leaves the field as it is too.
void LoadIt(const std::string& path, SettingsValues& values);

// What a save left undone without failing.
struct SaveOutcome {
    // Empty when all eight keys were written. Otherwise the password could not be protected: its line
    // in the file was kept as it was, and this says why (the key file and what is wrong with it).
    std::string passwordNotSaved;
};

// Writes all eight keys in table order, the password protected. A password that cannot be protected
// is not written (the stored line stays as it is; the clear text is never stored) and the outcome
// says why; the other seven keys are written all the same. On the first key that cannot be written
// it stops and raises kelta::Error("Unable to write to <path>").
SaveOutcome SaveIt(const std::string& path, const SettingsValues& values);

// The stored form of a password: a marker followed by the base64 text of the protected bytes.
inline constexpr const char* kProtectedMarker = "PROT1:";
// Nothing when the platform cannot protect it (the clear text is never stored instead); `problem`
// (when given) then says why.
std::optional<std::string> protectedPasswordValue(const std::string& clear, std::string* problem = nullptr);
// The password from its stored form: a value without the marker is clear text and returned as it is;
// nothing when a marked value cannot be unprotected.
std::optional<std::string> passwordFromStoredValue(const std::string& stored);

}  // namespace kelta::settings

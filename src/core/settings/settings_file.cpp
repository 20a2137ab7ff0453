/*
 * Reads and writes the eight main-window settings in a per-program ini file and stores the
 * password protected. kSettingsKeys pairs each key name with a member pointer, so LoadIt and
 * SaveIt walk one table in the same order. The password entry is found by comparing member
 * pointers. On save the clear password goes through the platform's per-user protection and is
 * stored as the marker plus base64. Loading undoes this, and a value without the marker is taken
 * as clear text. The file's path comes from the running program's file name and the platform's
 * settings folder.
 */
#include "settings/settings_file.h"

#include "ascii.h"
#include "build_config.h"
#include "error.h"
#include "platform/platform.h"

namespace kelta::settings {

namespace {

constexpr char kBase64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 with '=' padding; four output characters for each three input bytes.
std::string base64Encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Handles full three-byte groups. "Man" gives TWFu.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64Chars[(v >> 18) & 63];
        out += kBase64Chars[(v >> 12) & 63];
        out += kBase64Chars[(v >> 6) & 63];
        out += kBase64Chars[v & 63];
    }
    // The one or two bytes left over give two characters plus "==" or three plus "=". "M" gives
    // TQ==.
    if (std::size_t rest = bytes.size() - i; rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kBase64Chars[(v >> 18) & 63];
        out += kBase64Chars[(v >> 12) & 63];
        out += rest == 2 ? kBase64Chars[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Returns nothing for a length that is not a multiple of four or for any character outside the
// alphabet.
std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int a = value(text[i]), b = value(text[i + 1]);
        bool last = i + 4 == text.size();
        // Padding is accepted only in the last group. -2 marks '=' and -1 marks a bad character.
        int c = (last && text[i + 2] == '=') ? -2 : value(text[i + 2]);
        int d = (last && text[i + 3] == '=') ? -2 : value(text[i + 3]);
        // A third '=' is valid only with a fourth one. TQ== gives one byte, TWE= gives two, and
        // TQ=A is rejected.
        if (a < 0 || b < 0 || c == -1 || d == -1 || (c == -2 && d != -2)) return std::nullopt;
        unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (c >= 0 ? unsigned(c) << 6 : 0u) |
                     (d >= 0 ? unsigned(d) : 0u);
        out += static_cast<char>((v >> 16) & 0xFF);
        if (c >= 0) out += static_cast<char>((v >> 8) & 0xFF);
        if (d >= 0) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

}  // namespace

const std::array<SettingsKey, 8> kSettingsKeys = {{
    {"lblserver", &SettingsValues::lblserver},
    {"lbluser", &SettingsValues::lbluser},
    {"lblpassw", &SettingsValues::lblpassw},
    {"lbldirektori", &SettingsValues::lbldirektori},
    {"lblseparate", &SettingsValues::lblseparate},
    {"lblport", &SettingsValues::lblport},
    {"lbldb", &SettingsValues::lbldb},
    {"lbldll", &SettingsValues::lbldll},
}};

SettingsValues SettingsValues::designValues() {
    SettingsValues v;
    v.lblserver = "localhost";
    v.lbluser = "SYSDBA";
    v.lblpassw = build::kDefaultPassword;
    v.lbldirektori = platform::defaultOutputFolder();
    v.lblseparate = "|";
    v.lblport = "3050";
    v.lbldb = "D:\\LUMO\\DATABASE\\300101.FDB";
    v.lbldll = platform::defaultClientLibrary();
    return v;
}

// "Kelta.EXE" gives "Kelta.ini", and "kelta" gives "kelta.ini".
std::string iniNameFor(const std::string& programFileName) {
    std::string out;
    out.reserve(programFileName.size() + 4);
    bool replaced = false;
    for (std::size_t i = 0; i < programFileName.size();) {
        if (matchesNoCaseAt(programFileName, i, ".exe")) {
            out += ".ini";
            i += 4;
            replaced = true;
        } else {
            out += programFileName[i++];
        }
    }
    if (!replaced) out += ".ini";
    return out;
}

std::string settingsFilePathFor(const std::string& iniName, bool create) {
    return platform::settingsFolder(platform::programDir(), create) + iniName;
}

std::string settingsFilePath(bool create) {
    return settingsFilePathFor(iniNameFor(platform::fileNameOf(platform::programPath())), create);
}

std::optional<std::string> protectedPasswordValue(const std::string& clear, std::string* problem) {
    auto blob = platform::protectForUser(clear, problem);
    if (!blob) return std::nullopt;
    // The marker lets passwordFromStoredValue tell a protected value from a clear one.
    return kProtectedMarker + base64Encode(*blob);
}

std::optional<std::string> passwordFromStoredValue(const std::string& stored) {
    std::string_view marker = kProtectedMarker;
    // A stored value shorter than the marker also compares unequal, so it is returned as clear
    // text.
    if (stored.compare(0, marker.size(), marker) != 0) return stored;
    auto blob = base64Decode(std::string_view(stored).substr(marker.size()));
    if (!blob) return std::nullopt;
    return platform::unprotectForUser(*blob);
}

void LoadIt(const std::string& path, SettingsValues& values) {
    for (const auto& key : kSettingsKeys) {
        std::string value = platform::profileReadString(path, kSection, key.name);
        // An empty value in the file therefore cannot clear a field.
        if (value.empty()) continue;
        if (key.field == &SettingsValues::lblpassw) {
            auto clear = passwordFromStoredValue(value);
            if (!clear) continue;  // protected for another user or damaged: keep the field
            value = std::move(*clear);
        }
        // Assigns through the member pointer to the field this key names.
        values.*key.field = std::move(value);
    }
}

SaveOutcome SaveIt(const std::string& path, const SettingsValues& values) {
    SaveOutcome outcome;
    for (const auto& key : kSettingsKeys) {
        std::string value = values.*key.field;
        if (key.field == &SettingsValues::lblpassw) {
            std::string problem;
            auto stored = protectedPasswordValue(value, &problem);
            if (!stored) {
                outcome.passwordNotSaved = "The password was not saved (the one on file is kept): " +
                                           (problem.empty() ? std::string("it cannot be protected") : problem);
                // The password key is skipped, so the file keeps its earlier line and the other
                // keys are still written.
                continue;
            }
            value = std::move(*stored);
        }
        // Keys written before the failing one stay written.
        if (!platform::profileWriteString(path, kSection, key.name, value)) throw Error("Unable to write to " + path);
    }
    return outcome;
}

}  // namespace kelta::settings

// Everything that differs between Windows and POSIX systems lives behind this header.
// posix.cpp and win32.cpp implement it; no other file of the tree tests for the platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelta::platform {

// ---- Files and folders -------------------------------------------------------------------------

// Full path of the running program file.
std::string programPath();

// Folder of the running program file, with a trailing path delimiter.
std::string programDir();

// "\" on Windows, "/" elsewhere.
char pathDelimiter();

// Appends the path delimiter unless the text already ends with one.
std::string includeTrailingDelimiter(const std::string& folder);

// Last component of a path (accepts both delimiters on Windows).
std::string fileNameOf(const std::string& path);

// The per-user folder for this program's private files (created on demand, owner-only where the
// platform has permissions). Empty when the user has no such folder.
std::string userConfigDir(bool create);

// A path typed by the operator (UTF-8) in the 8-bit encoding that the rest of the program passes to
// the system: UTF-8 itself on POSIX systems. On Windows the ANSI code page; a path with characters
// that the code page cannot hold is given by its short (8.3) form when it exists and has one, and
// is nothing otherwise (never a path with "?" in place of letters, which would name another file).
std::optional<std::string> localPathOf(std::string_view utf8);

// Size of a file in bytes; nothing when it does not exist or is not a regular file.
std::optional<std::uint64_t> fileSize(const std::string& path);

// Replaces the file at `path` with `content` so that a reader sees either the old or the new
// content, never a mix: the content goes to a new file beside it, which is renamed over the old.
// Returns false (and leaves the old file as it was) on any failure.
bool replaceFileAtomically(const std::string& path, std::string_view content);

// Creates `path` as a new file and opens it for writing as a binary C stream. Fails (nullptr, with
// errno EEXIST) when a file of that name exists already, so a temporary name is never shared with
// someone else's file; on any other failure errno tells why. Windows: CreateFileW with CREATE_NEW
// (the system's C runtime has no exclusive mode for fopen).
std::FILE* createNewFile(const std::string& path);

// Reads a whole file; nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// Seconds since the entry at `path` (the link itself for a symbolic link) was last modified;
// nothing when there is no such entry.
std::optional<std::int64_t> secondsSinceModified(const std::string& path);

// Removes the entry at `path` (a symbolic link itself, never what it points to). True when it is gone
// afterwards, also when there was none.
bool removeEntry(const std::string& path);

// A file this process creates for itself: made new under its name (an existing file or link of that
// name makes the creation fail, so nothing planted is ever written through), readable and writable by
// its owner only, and never inherited by a process this one starts. Removed when the object goes,
// unless it was moved to its final name or kept.
class NewFile {
public:
    // Creates `path`; nullptr (and the system's reason in `error`) when it exists or can't be made.
    static std::unique_ptr<NewFile> create(const std::string& path, std::string* error = nullptr);
    // Creates a file of a name no other file has, beside `target` ("<target>.<random>.part").
    static std::unique_ptr<NewFile> createBeside(const std::string& target, std::string* error = nullptr);

    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    const std::string& path() const { return m_path; }
    // The system's reason for the last failure.
    const std::string& lastError() const { return m_error; }

    // Appends bytes; false when not all of them could be written (a full disk, a closed file).
    bool write(std::string_view bytes);
    // Before finish(): gives the file the permission bits of the file at `model` (POSIX; nothing to
    // do on Windows).
    bool copyPermissionsOf(const std::string& model);
    // Writes the content through to the disk and closes the file.
    bool finish();
    // After finish(): moves the file to `target`, replacing what is there (a link is replaced, not
    // followed). False (and the file still under its own name) when it can't.
    bool moveTo(const std::string& target);
    // Leaves the file where it is when the object goes.
    void keep() { m_keep = true; }

private:
    NewFile(std::string path, std::intptr_t handle) : m_path(std::move(path)), m_handle(handle) {}
    void closeHandle();

    std::string m_path;
    std::intptr_t m_handle;  // file descriptor or Windows handle; -1 when closed
    std::string m_error;
    bool m_keep = false;
};

// ---- Design values that name platform things ---------------------------------------------------

std::string defaultClientLibrary();   // ".DLL" field
std::string defaultOutputFolder();    // "Direktori" field
std::string defaultAliasesPath();     // aliases file of the local Firebird server

// Client library names tried, in order, when the configured name is empty.
std::vector<std::string> usualClientLibraryNames();

// The folder where a Firebird installation usually keeps its alias file (for the hint beside it).
std::string usualAliasesFolder();

// ---- The program's embedded client library -----------------------------------------------------

// The bytes of the Firebird client library that the program file carries (on Windows the resource
// "DLLFILE"/"GDS"; elsewhere an object linked into the desktop program). Empty when the running
// program carries none, as kelta-export and the core tests do.
std::string_view embeddedClientLibrary();

// ---- Shared libraries --------------------------------------------------------------------------

using LibraryHandle = void*;

// Loads a shared library. A bare file name (no path delimiter) is looked for in the program's own
// folder first and then by the system's usual search; a name with a folder is used as it is.
// Returns nullptr on failure and puts the system's reason into `error` when given.
LibraryHandle loadLibrary(const std::string& name, std::string* error = nullptr);
void* librarySymbol(LibraryHandle lib, const char* symbol);
void freeLibrary(LibraryHandle lib);

// ---- Initialization-file access ----------------------------------------------------------------
// Same behaviour as the Windows profile functions: section and key names without regard to case,
// values trimmed, one pair of enclosing quotes removed, at most `kProfileValueMax` characters.

constexpr std::size_t kProfileValueMax = 2047;

std::string profileReadString(const std::string& path, const std::string& section, const std::string& key);

// Writes one key, creating the file and section when missing. False when the file cannot be written.
bool profileWriteString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);

// ---- Protection of secrets for the current user ------------------------------------------------

// Protects bytes so that only the current user on this machine can read them back.
std::optional<std::string> protectForUser(std::string_view clear);

// Reverses protectForUser; nothing when the value was protected for another user or is damaged.
std::optional<std::string> unprotectForUser(std::string_view protectedBytes);

// ---- Locale formats ----------------------------------------------------------------------------
// What a locale says about writing dates and times, as plain facts; the formatting code turns
// them into its own patterns. A separator the locale does not give is left empty.

struct LocaleFormats {
    std::string dateSeparator;
    std::string timeSeparator;
    std::string decimalSeparator;
    // The order of day, month and year in the short date: "dmy", "mdy" or "ymd".
    std::string dateOrder = "dmy";
    // The long time shows the hour from 1 to 12 and a designator after the seconds.
    bool twelveHourClock = false;
    // The long time writes hours below 10 with a leading zero.
    bool hourLeadingZero = true;
    std::string amDesignator;
    std::string pmDesignator;
};

// The machine's system-default locale, read anew at every call. On Windows the system default
// locale; on POSIX systems the locale the environment names (LC_ALL, LC_TIME, LANG), "C" when it
// names none or one that is not installed.
LocaleFormats systemLocaleFormats();

// The operator's regional settings, read anew at every call. On Windows the user default locale;
// on POSIX systems the same as systemLocaleFormats().
LocaleFormats regionalLocaleFormats();

// ---- Processes ---------------------------------------------------------------------------------

// Starts the script file at `path` with the platform's command interpreter as a process of its own
// that outlives the caller, in the script's folder, and returns at once: true when the interpreter
// was started (what the script then does is not waited for). The script inherits no handle or
// descriptor of this process.
// Windows: cmd.exe of the system folder with /c and the quoted path, in a new console shown normally.
// Elsewhere: /bin/sh with the path as its argument, in a new session, with standard input and output
// on /dev/null and every other descriptor closed.
bool startScript(const std::string& path);

// The text of a script line in the bytes the platform's command interpreter reads: on Windows the
// console's (OEM) code page, which cmd.exe reads batch files in, from the ANSI code page of the
// program's texts; elsewhere the bytes as they are. Nothing when a character has no equivalent there.
std::optional<std::string> scriptInterpreterText(const std::string& text);

// The name of the platform releases are built for: "windows-x86_64", "linux-x86_64" and the like.
std::string releasePlatform();

// ---- Console and clock -------------------------------------------------------------------------

// Whether the standard stream with this number (0, 1, 2) is a terminal.
bool isTerminal(int stream);

// The local calendar time of `t`, thread-safe.
void localTime(std::time_t t, std::tm& out);

// ---- Sound -------------------------------------------------------------------------------------

// Sounds a tone of `hz` hertz for `ms` milliseconds and returns when it has ended. Where no tone can
// be made (no sound device, a frequency the device cannot play) it waits silently for the same time,
// so a caller can rely on the duration. A duration of 0 or less returns at once.
// Windows: Beep (frequencies 37 to 32767). Linux: a sine tone through ALSA's "default" device
// (frequencies 37 to 20000).
void tone(std::uint16_t hz, std::int32_t ms);

// ---- Per-user preference store -----------------------------------------------------------------
// Small text values of the current user, grouped under keys such as "SOFTWARE\Vendor\Program".
// Windows: the registry under HKEY_CURRENT_USER. Elsewhere: "preferences.ini" in userConfigDir(),
// one section per key, the value names as its keys (initialization-file rules: names without regard
// to case, values trimmed, one pair of enclosing quotes removed).

class PreferenceKey {
public:
    virtual ~PreferenceKey() = default;
    PreferenceKey(const PreferenceKey&) = delete;
    PreferenceKey& operator=(const PreferenceKey&) = delete;

    // The text of value `name`, up to its first NUL character: empty when the value is missing or
    // its data is empty; nothing when it holds data of another kind than text (a number, binary data).
    virtual std::optional<std::string> readText(const std::string& name) = 0;

    // Stores `value` as text under `name`, creating the value when missing. False when it fails.
    virtual bool writeText(const std::string& name, const std::string& value) = 0;

protected:
    PreferenceKey() = default;
};

// Opens `key` for reading and writing, creating it when it does not exist; nullptr when it can be
// neither opened nor created (no rights, no per-user folder). The key is closed when the object goes.
std::unique_ptr<PreferenceKey> openPreferenceKey(const std::string& key);

}  // namespace kelta::platform

// The Windows platform layer against the real system functions: profile functions, DPAPI, the
// registry, the program's resource, library loading, locales. Compiled only into the Windows build.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "datetime.h"
#include "format/format_settings.h"
#include "format/renderers.h"
#include "platform/ini_text.h"
#include "platform/platform.h"
#include "settings/settings_file.h"

namespace platform = kelta::platform;
using namespace kelta::settings;

namespace {

// Builds a name from the stem, a value from std::random_device and the process id, so test
// processes running side by side get different folders and registry keys.
std::string uniqueName(const std::string& stem) {
    std::random_device rd;
    return stem + std::to_string(rd()) + std::to_string(GetCurrentProcessId());
}

// Owns a fresh folder under the system temp directory for one test. The constructor creates it and
// the destructor removes it with all its contents. Copying is deleted, so no two objects ever
// remove the same folder.
class TempFolder {
public:
    TempFolder() : m_path(std::filesystem::temp_directory_path() / uniqueName("kelta-win-")) {
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        // Errors are caught in the error_code so a folder still in use cannot make the destructor
        // throw.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Joins the name onto the folder. An empty name gives the folder path with a trailing
    // separator, which the size test uses as a name that is a folder.
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

std::string readFile(const std::string& path) {
    // Opened in binary mode so CR LF and NUL bytes come back exactly as they are on disk.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the next line reads it. Binary mode keeps "\n" from turning into CR LF.
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

// ---- Program file, sizes, resource -------------------------------------------------------------

TEST(Win32Files, ProgramPathIsTheRunningExeAndItsFolderEndsInABackslash) {
    const std::string path = platform::programPath();
    EXPECT_TRUE(path.ends_with("\\kelta_core_tests.exe")) << path;
    // The folder is the path without the exe name, so it keeps its trailing backslash.
    EXPECT_EQ(platform::programDir(), path.substr(0, path.size() - std::string("kelta_core_tests.exe").size()));
    EXPECT_EQ(platform::fileNameOf(path), "kelta_core_tests.exe");
    // A drive-relative path such as "C:relative.ini" has its name after the colon.
    EXPECT_EQ(platform::fileNameOf("C:relative.ini"), "relative.ini");
    EXPECT_EQ(platform::fileNameOf("C:\\a/b\\c.ini"), "c.ini");
    // The extension is replaced whatever its case: "Kelta_Export.EXE" gives "Kelta_Export.ini".
    EXPECT_EQ(iniNameFor("Kelta_Export.EXE"), "Kelta_Export.ini");
    // Cuts the four characters of ".exe" and appends ".ini".
    EXPECT_EQ(settingsFilePath(), path.substr(0, path.size() - 4) + ".ini");
}

TEST(Win32Files, FileSizeComesFromTheAttributes) {
    TempFolder dir;
    writeFile(dir.file("five.bin"), std::string("ab\0cd", 5));
    writeFile(dir.file("empty.bin"), "");
    EXPECT_EQ(platform::fileSize(dir.file("five.bin")), 5u);
    EXPECT_EQ(platform::fileSize(dir.file("empty.bin")), 0u);
    EXPECT_EQ(platform::fileSize(dir.file("missing.bin")), std::nullopt);
    EXPECT_EQ(platform::fileSize(dir.file("")), std::nullopt) << "a folder is no file";

    // Above 4 GiB the high part of the size counts (a sparse file takes no disk space).
    const std::string big = dir.file("big.bin");
    // Share mode 0 keeps other openers out while the size is set.
    HANDLE h = CreateFileA(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    // Marks the file sparse so that extending it past 4 GiB needs no disk space. The result is not
    // checked.
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER size;
    // 2^32 + 7 = 4294967303 bytes: the low DWORD is 7 and the high DWORD is 1. A reader that took
    // only the low part would report 7.
    size.QuadPart = (LONGLONG{1} << 32) + 7;
    ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
    EXPECT_EQ(platform::fileSize(big), (std::uint64_t{1} << 32) + 7);
}

TEST(Win32Files, ReplacingAFileLeavesOnlyTheNewContent) {
    TempFolder dir;
    const std::string path = dir.file("out.csv");
    writeFile(path, "old content that is longer");
    ASSERT_TRUE(platform::replaceFileAtomically(path, "new\r\n"));
    EXPECT_EQ(readFile(path), "new\r\n");
    // Nothing of the temporary sibling may remain after a successful replace.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // A missing folder makes the replace fail with false rather than throw.
    EXPECT_FALSE(platform::replaceFileAtomically(dir.file("no-such-folder\\x.csv"), "x"));
}

// Temporary files are created exclusively through CreateFileW (the C runtime's fopen has no "x").
TEST(Win32Files, NewFilesAreCreatedExclusively) {
    TempFolder dir;
    const std::string path = dir.file("part.tmp");
    std::FILE* file = platform::createNewFile(path);
    ASSERT_NE(file, nullptr) << std::strerror(errno);
    std::fputs("first\r\n", file);
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_EQ(readFile(path), "first\r\n");

    // errno is cleared before each call so the check sees only what that call set.
    errno = 0;
    EXPECT_EQ(platform::createNewFile(path), nullptr) << "an existing file was opened";
    EXPECT_EQ(errno, EEXIST);
    // The refused open must not truncate the existing file.
    EXPECT_EQ(readFile(path), "first\r\n");
    errno = 0;
    EXPECT_EQ(platform::createNewFile(dir.file("no-such-folder\\part.tmp")), nullptr);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(platform::createNewFile(dir.path().string()), nullptr) << "a folder of that name";
    // Only a non-zero errno is required here, not one particular value.
    EXPECT_NE(errno, 0);
}

// Names outside the ANSI code page are given by their short form, or refused; never mangled.
TEST(Win32Files, PathsOutsideTheAnsiCodePageUseTheShortNameOrAreRefused) {
    TempFolder dir;
    // An ASCII path comes back unchanged.
    EXPECT_EQ(platform::localPathOf(dir.path().string() + "\\plain.csv"), dir.path().string() + "\\plain.csv");
    // U+0159 (r with caron) and U+4E2D (a CJK letter) are in no Western code page.
    const std::wstring wideName = L"Ekspor \u0159\u4E2D";
    const std::filesystem::path folder = dir.path() / wideName;
    ASSERT_TRUE(CreateDirectoryW(folder.wstring().c_str(), nullptr));
    // The same folder name written as UTF-8 bytes, which is the form the layer takes.
    const std::string utf8Folder = dir.path().string() + "\\Ekspor \xC5\x99\xE4\xB8\xAD";
    const auto local = platform::localPathOf(utf8Folder);
    ASSERT_TRUE(local.has_value()) << "an existing folder has a short name";
    // A '?' would mean characters were lost converting to the ANSI code page.
    EXPECT_EQ(local->find('?'), std::string::npos) << *local;
    // The short name names the same folder.
    const DWORD attributes = GetFileAttributesA(local->c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << *local;
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // A file written through it lands in the folder of the long name.
    std::FILE* file = platform::createNewFile(*local + "\\out.csv");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_TRUE(std::filesystem::exists(folder / L"out.csv"));

    // A file that does not exist has no short name, so a path the code page cannot hold is
    // refused.
    EXPECT_EQ(platform::localPathOf(utf8Folder + "\\missing \xC5\x99"), std::nullopt) << "no file, no short name";
    // These bytes are not valid UTF-8, so the path is refused instead of guessed at.
    EXPECT_EQ(platform::localPathOf("C:\\\xFF\xFE"), std::nullopt) << "not UTF-8";
}

TEST(Win32Resource, ClientLibraryResourceOfTheProgramFile) {
    const std::string_view bytes = platform::embeddedClientLibrary();
    // The resource must equal, byte for byte, the file the test program was built with.
    EXPECT_EQ(std::string(bytes), readFile(KELTA_GDS_RESOURCE_FILE));
    EXPECT_EQ(bytes.size(), 29u);  // NULs and high bytes included
}

// ---- Shared libraries ----------------------------------------------------------------------------

namespace {

// Calls the probe library's exported kelta_probe_name to tell which copy was loaded. If the symbol
// is absent it returns "<no symbol>", so a wrong library fails the comparison instead of crashing.
std::string probeName(platform::LibraryHandle lib) {
    using Fn = const char* (*)();
    auto fn = reinterpret_cast<Fn>(platform::librarySymbol(lib, "kelta_probe_name"));
    return fn ? fn() : "<no symbol>";
}

}  // namespace

TEST(Win32Library, BareNameIsFoundInTheProgramFolderFirst) {
    // Another copy lies in a folder that is both the current folder and the DLL folder: the
    // program's own copy must still win.
    const std::string other = platform::programDir() + "probe-other";
    char oldCurrent[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, oldCurrent);
    // Both the current folder and the DLL directory point at the second copy. These are the places
    // a bare name could otherwise be taken from.
    ASSERT_TRUE(SetCurrentDirectoryA(other.c_str()));
    SetDllDirectoryA(other.c_str());
    std::string error;
    platform::LibraryHandle lib = platform::loadLibrary("kelta_probe.dll", &error);
    // The search state is restored before the first assertion. A failing ASSERT returns from the
    // test and must not leave the process with the other folder set.
    SetDllDirectoryA(nullptr);
    SetCurrentDirectoryA(oldCurrent);
    ASSERT_NE(lib, nullptr) << error;
    EXPECT_EQ(probeName(lib), "program folder");
    // An unknown export gives null.
    EXPECT_EQ(platform::librarySymbol(lib, "no_such_symbol"), nullptr);
    platform::freeLibrary(lib);

    // A name with a folder is used as it is, with either delimiter.
    for (const std::string& path : {other + "\\kelta_probe.dll", other + "/kelta_probe.dll"}) {
        // A path with a folder bypasses the search and loads the copy in probe-other, whichever
        // delimiter it uses.
        lib = platform::loadLibrary(path, &error);
        ASSERT_NE(lib, nullptr) << path << ": " << error;
        EXPECT_EQ(probeName(lib), "other folder") << path;
        platform::freeLibrary(lib);
    }
}

TEST(Win32Library, FailuresGiveTheSystemsReason) {
    struct Case {
        std::string name;
    } cases[] = {{"kelta_no_such_library.dll"}, {"C:\\no\\such\\folder\\fbclient.dll"},
                 {platform::programDir() + "probe-other\\not-a-library.dll"}};
    TempFolder dir;
    writeFile(platform::programDir() + "probe-other\\not-a-library.dll", "this is text, not a library");
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(platform::loadLibrary(c.name, &error), nullptr) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // The reason must carry no trailing line break.
        EXPECT_FALSE(error.ends_with("\n")) << c.name;
        // Without an error string the call must still fail cleanly.
        EXPECT_EQ(platform::loadLibrary(c.name), nullptr) << "without a place for the reason: " << c.name;
    }
    std::string error;
    EXPECT_EQ(platform::loadLibrary("", &error), nullptr);
    // An empty name is refused by the layer with its own message, before the system is asked.
    EXPECT_EQ(error, "empty library name");
    // A null handle is accepted by both calls: the lookup gives null and the free does nothing.
    EXPECT_EQ(platform::librarySymbol(nullptr, "x"), nullptr);
    platform::freeLibrary(nullptr);
}

// ---- Settings file through the profile functions -----------------------------------------------

// The reader of our own initialization files must read what the profile functions read.
TEST(Win32Profile, ReadsAsOurOwnReaderDoes) {
    TempFolder dir;
    const std::string path = dir.file("rules.ini");
    // The content covers many edge cases: blanks around names and values, double and single
    // quotes, an unbalanced quote, empty and blank values, and text inside a value. It also has a
    // second lblport in [GENERAL] and a 3000-character value.
    const std::string content =
        "; a comment\r\n"
        "[Other]\r\nlblport=1111\r\n"
        "[GENERAL]\r\n"
        "  LBLPORT =  3051  \r\n"
        "lbldb=\"C:\\DATA\\X 1.FDB\"\r\n"
        "lbluser='sysdba'\r\n"
        "lblserver=\"unbalanced\r\n"
        "lbldll=\r\n"
        "blanks=    \r\n"
        "inner= a \"b\" c \r\n"
        "lblport=9999\r\n"
        "long=" + std::string(3000, 'x') + "\r\n";
    writeFile(path, content);
    for (const char* key : {"lblport", "LblDb", "lbluser", "lblserver", "lbldll", "blanks", "inner", "long",
                            "missing"}) {
        // The section name "general" is given in lower case against "[GENERAL]". Our reader is
        // capped at kProfileValueMax like the profile functions. A missing key is compared as ""
        // through value_or.
        EXPECT_EQ(platform::profileReadString(path, "general", key),
                  platform::ini::getValue(content, "general", key, platform::kProfileValueMax).value_or(""))
            << key;
    }
    // Keys of another section are kept apart: [Other] gives 1111, not a value from [GENERAL].
    EXPECT_EQ(platform::profileReadString(path, "Other", "LBLPORT"), "1111");
    EXPECT_EQ(platform::profileReadString(path, "nosuch", "lblport"), "");
    // A missing section and a missing file both read as an empty string.
    EXPECT_EQ(platform::profileReadString(dir.file("missing.ini"), "general", "lblport"), "");
}

TEST(Win32Profile, SettingsFileRoundTripKeepsOrderAndOtherSections) {
    TempFolder dir;
    const std::string path = dir.file("Kelta_Export_LUMO_KELTA.ini");
    SettingsValues v = SettingsValues::designValues();
    v.lblserver = "db.example";
    v.lblpassw = "rahasia \xE9 123";
    v.lbldirektori = "C:\\KELTA\\ORDER BARU";
    v.lblseparate = ";;";
    v.lbldll = "C:\\Program Files\\Firebird\\fbclient.dll";
    SaveIt(path, v);

    const std::string text = readFile(path);
    std::size_t last = 0;
    // Each key must appear after the previous one, so the file is written in kSettingsKeys order.
    for (const auto& key : kSettingsKeys) {
        auto at = text.find(std::string(key.name) + "=");
        ASSERT_NE(at, std::string::npos) << key.name << "\n" << text;
        EXPECT_GT(at, last) << key.name;
        last = at;
    }
    EXPECT_TRUE(text.starts_with("[general]\r\n")) << text;
    // The password contains "rahasia", so finding that text would mean it was written unprotected.
    EXPECT_EQ(text.find("rahasia"), std::string::npos) << "password stored in the clear";

    SettingsValues loaded = SettingsValues::designValues();
    LoadIt(path, loaded);
    // Compares every field through its member pointer, so a key added to kSettingsKeys is checked
    // without changing this test.
    for (const auto& key : kSettingsKeys) EXPECT_EQ(loaded.*key.field, v.*key.field) << key.name;

    // A file written by hand: capitals, blanks, quotes, other sections before and after.
    writeFile(path,
              "[Other]\r\nlblserver=ignored\r\n"
              "[GENERAL]\r\n"
              "LBLSERVER = 10.0.0.5 \r\n"
              "lblport=\r\n"
              "lbldb=\"D:\\DATA\\LUMO 2017.FDB\"\r\n"
              "lblpassw=clear-text\r\n"
              "custom=kept\r\n"
              "[Tail]\r\nx=1\r\n");
    SettingsValues hand = SettingsValues::designValues();
    LoadIt(path, hand);
    EXPECT_EQ(hand.lblserver, "10.0.0.5");
    // The empty lblport line gives 3050.
    EXPECT_EQ(hand.lblport, "3050");
    EXPECT_EQ(hand.lbldb, "D:\\DATA\\LUMO 2017.FDB");
    // A password stored in the clear is still read.
    EXPECT_EQ(hand.lblpassw, "clear-text");
    // Saving over a hand-written file must keep the other sections and unknown keys. Each known
    // key must also keep its place.
    SaveIt(path, hand);
    EXPECT_EQ(platform::profileReadString(path, "other", "lblserver"), "ignored");
    EXPECT_EQ(platform::profileReadString(path, "general", "custom"), "kept");
    EXPECT_EQ(platform::profileReadString(path, "tail", "x"), "1");
    // The key's line is replaced where it stands (the name keeps its spelling).
    const std::string saved = readFile(path);
    EXPECT_LT(saved.find("[Other]"), saved.find("=10.0.0.5")) << saved;
    EXPECT_LT(saved.find("=10.0.0.5"), saved.find("custom=kept")) << saved;
    EXPECT_LT(saved.find("custom=kept"), saved.find("[Tail]")) << saved;
    // The save rewrites the clear password in protected form. The load after it shows the value
    // survives.
    EXPECT_EQ(saved.find("clear-text"), std::string::npos) << "clear password not migrated";
    SettingsValues again = SettingsValues::designValues();
    LoadIt(path, again);
    EXPECT_EQ(again.lblpassw, "clear-text");
    EXPECT_EQ(again.lbldb, "D:\\DATA\\LUMO 2017.FDB");
}

TEST(Win32Profile, UnwritableFileReportsThePath) {
    TempFolder dir;
    const std::string path = dir.file("no-such-folder\\settings.ini");
    try {
        SaveIt(path, SettingsValues::designValues());
        // Reached only when SaveIt returns without throwing.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        // The message names the full path that could not be written.
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
}

// ---- DPAPI -----------------------------------------------------------------------------------------

TEST(Win32Protection, RoundTripAndDamage) {
    // The cases are an empty text, a plain word, five bytes with a NUL and high bytes, and a
    // 5000-byte text. Together they test lengths and contents that a C string would cut.
    for (const std::string& clear : {std::string(), std::string("secret"), std::string("p\xE9\xFF\0d", 5),
                                     std::string(5000, 'k')}) {
        auto sealed = platform::protectForUser(clear);
        ASSERT_TRUE(sealed) << clear.size();
        // The sealed form must not contain the clear text.
        EXPECT_EQ(sealed->find(clear.empty() ? "\x01\x02\x03" : clear), std::string::npos);
        EXPECT_EQ(platform::unprotectForUser(*sealed), clear);
    }
    auto sealed = platform::protectForUser("secret");
    ASSERT_TRUE(sealed);
    // Windows checks the blob's signature and gives nothing for a damaged one; Wine checks none, so
    // only "not the secret" holds on both.
    std::string damaged = *sealed;
    // Flips bits of the byte 30 from the end with XOR 0x5A. This damages the blob without
    // shortening it.
    damaged[damaged.size() - 30] = static_cast<char>(damaged[damaged.size() - 30] ^ 0x5A);
    EXPECT_NE(platform::unprotectForUser(damaged), std::optional<std::string>("secret"));
    // A blob cut to 20 bytes and an empty one both give no result.
    EXPECT_EQ(platform::unprotectForUser(sealed->substr(0, 20)), std::nullopt);
    EXPECT_EQ(platform::unprotectForUser(""), std::nullopt);

    // The stored form starts with kProtectedMarker, and passwordFromStoredValue takes it back to
    // the clear text.
    auto stored = protectedPasswordValue("rahasia");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->starts_with(kProtectedMarker));
    EXPECT_EQ(passwordFromStoredValue(*stored), "rahasia");
}

// ---- Registry preference -------------------------------------------------------------------------

class Win32Preference : public ::testing::Test {
protected:
    const std::string parent = "SOFTWARE\\Kelta Exporter Tests";
    // Each run gets its own subkey of a shared parent. The destructor deletes the whole parent
    // tree, so nothing is left under HKEY_CURRENT_USER.
    const std::string key = parent + "\\" + uniqueName("run");
    ~Win32Preference() override { RegDeleteTreeA(HKEY_CURRENT_USER, parent.c_str()); }

    // Writes raw bytes with a chosen type directly through the registry API. The read path then
    // meets data the layer itself would never write.
    void setRaw(const std::string& name, DWORD type, const std::string& data) {
        HKEY h = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &h), ERROR_SUCCESS);
        RegSetValueExA(h, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size()));
        RegCloseKey(h);
    }
};

TEST_F(Win32Preference, TextValuesUnderTheCurrentUser) {
    auto pref = platform::openPreferenceKey(key);
    ASSERT_TRUE(pref);
    EXPECT_EQ(pref->readText("Beep"), "") << "missing value";
    EXPECT_TRUE(pref->writeText("Beep", "Yes"));
    // Registry value names ignore case, so "beep" finds "Beep".
    EXPECT_EQ(pref->readText("beep"), "Yes") << "names without regard to case";
    EXPECT_TRUE(pref->writeText("Beep", ""));
    EXPECT_EQ(pref->readText("Beep"), "");
    EXPECT_TRUE(pref->writeText("Beep", std::string("No\0more", 7)));
    // The registry stores the embedded NUL, but the read stops at the first one.
    EXPECT_EQ(pref->readText("Beep"), "No") << "up to the first NUL";
    // 10000 characters are more than any small fixed buffer holds, so the read must size its
    // buffer to the data.
    EXPECT_TRUE(pref->writeText("Long", std::string(10000, 'z')));
    EXPECT_EQ(pref->readText("Long"), std::string(10000, 'z'));

    // Stored as REG_SZ under HKEY_CURRENT_USER, visible to other programs.
    char data[16] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    // Reads the value directly with RegGetValueA. The 16-byte buffer is enough for "No" and its
    // NUL.
    ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, key.c_str(), "Beep", RRF_RT_ANY, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(data, "No");

    // A second opening sees the same values.
    EXPECT_EQ(platform::openPreferenceKey(key)->readText("Beep"), "No");
}

TEST_F(Win32Preference, DataOfOtherKindsAndOddTexts) {
    auto pref = platform::openPreferenceKey(key);
    ASSERT_TRUE(pref);
    struct Case {
        const char* name;
        DWORD type;
        std::string data;
        std::optional<std::string> expected;
    } cases[] = {
        {"dword", REG_DWORD, std::string("\x01\0\0\0", 4), std::nullopt},
        {"binary", REG_BINARY, "Yes", std::nullopt},
        {"multi", REG_MULTI_SZ, std::string("Yes\0\0", 5), std::nullopt},
        {"expand", REG_EXPAND_SZ, std::string("%TEMP%\0", 7), "%TEMP%"},
        {"no terminating NUL", REG_SZ, "Yes", "Yes"},
        {"empty data", REG_SZ, "", ""},
        {"empty binary", REG_BINARY, "", ""},
    };
    for (const auto& c : cases) setRaw(c.name, c.type, c.data);
    for (const auto& c : cases) EXPECT_EQ(pref->readText(c.name), c.expected) << c.name;
}

TEST_F(Win32Preference, KeyThatCannotBeCreated) {
    // The first key component is 300 characters, over the registry's 255-character limit for a key
    // name, so the key cannot be created.
    EXPECT_EQ(platform::openPreferenceKey(std::string(300, 'k') + "\\x"), nullptr) << "name too long";
}

// ---- Locale formats --------------------------------------------------------------------------------

namespace {

std::string systemLocaleName() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    // Asks for the system default, not the user's, to pick the table row.
    LCIDToLocaleName(GetSystemDefaultLCID(), name, LOCALE_NAME_MAX_LENGTH, 0);
    std::string narrow;
    // Narrows each wchar_t by a plain cast, which is enough for ASCII locale names such as
    // "de-DE".
    for (const wchar_t* p = name; *p; ++p) narrow += static_cast<char>(*p);
    return narrow;
}

// Sets one value of the user's regional settings for as long as it lives.
class ScopedRegional {
public:
    // Reads the current value into a 128-byte buffer before setting the new one. The destructor
    // writes it back, so regional settings are restored even when an assertion leaves the test
    // early.
    ScopedRegional(LCTYPE type, const char* value) : m_type(type) {
        char old[128] = {};
        GetLocaleInfoA(LOCALE_USER_DEFAULT, type, old, sizeof old);
        m_old = old;
        SetLocaleInfoA(LOCALE_USER_DEFAULT, type, value);
    }
    ~ScopedRegional() { SetLocaleInfoA(LOCALE_USER_DEFAULT, m_type, m_old.c_str()); }
    ScopedRegional(const ScopedRegional&) = delete;
    ScopedRegional& operator=(const ScopedRegional&) = delete;

private:
    LCTYPE m_type;
    std::string m_old;
};

}  // namespace

// The system-default locale is set from outside (the test script runs this under several).
TEST(Win32Locale, RenderersFollowTheSystemDefaultLocale) {
    using namespace kelta::format;
    struct Case {
        const char* locale;
        const char* dateSeparator;
        const char* decimalSeparator;
        const char* shortDate;
        const char* ymd;       // 5 March 2017, year first with the system separator
        const char* stamp;     // and 14:07:09
    } cases[] = {
        {"en-US", "/", ".", "mm/dd/yyyy", "2017/03/05", "2017/03/05 14:07:09"},
        {"de-DE", ".", ",", "dd/mm/yyyy", "2017.03.05", "2017.03.05 14:07:09"},
        {"nl-NL", "-", ",", "dd/mm/yyyy", "2017-03-05", "2017-03-05 14:07:09"},
    };
    const std::string locale = systemLocaleName();
    const Case* c = nullptr;
    for (const auto& each : cases)
        if (locale == each.locale) c = &each;
    // Under a locale without a row, the test is skipped rather than failed.
    if (!c) GTEST_SKIP() << "no expectations for the system locale " << locale;

    const FormatSettings system = systemDefaultFormatSettings();
    EXPECT_EQ(system.dateSeparator, c->dateSeparator);
    EXPECT_EQ(system.timeSeparator, ":");
    EXPECT_EQ(system.decimalSeparator, c->decimalSeparator);
    EXPECT_EQ(system.shortDateFormat, c->shortDate);
    // "05/03/2017" is 5 March in every row. It comes out year first, joined by the system date
    // separator, for example "2017.03.05" under de-DE.
    EXPECT_EQ(ReformatDateYmd("05/03/2017"), c->ymd);
    EXPECT_EQ(DateTimeToYmdHms(kelta::DateTime{{2017, 3, 5}, {14, 7, 9, 0}}), c->stamp);
    // The dash and colon forms stay the same under every locale.
    EXPECT_EQ(DateToYmdDash(kelta::Date{2017, 3, 5}), "2017-03-05");
    EXPECT_EQ(TimeToHms(kelta::TimeOfDay{9, 5, 3, 0}), "09:05:03");
}

// The long time of the process comes from the user's regional settings.
TEST(Win32Locale, RegionalLongTimeFormat) {
    using namespace kelta::format;
    struct Case {
        const char* picture;
        const char* separator;
        const char* expectedFormat;
        const char* expectedText;  // for 14:07:09
    } cases[] = {
        {"HH:mm:ss", ":", "hh:nn:ss", "14:07:09"},
        {"H.mm.ss", ".", "h:nn:ss", "14.07.09"},
        {"h:mm:ss tt", ":", "h:nn:ss AMPM", "2:07:09 nm"},
        {"hh:mm:ss tt", ":", "hh:nn:ss AMPM", "02:07:09 nm"},
        {"'at' HH:mm:ss", ":", "hh:nn:ss", "14:07:09"},
    };
    // The designators "vm" and "nm" differ from the usual ones, so "nm" in a result shows it was
    // taken from the regional settings.
    ScopedRegional am(LOCALE_S1159, "vm");
    ScopedRegional pm(LOCALE_S2359, "nm");
    for (const auto& c : cases) {
        // The picture and the separator are set for each case and restored at the end of each
        // iteration, in reverse order.
        ScopedRegional picture(LOCALE_STIMEFORMAT, c.picture);
        ScopedRegional separator(LOCALE_STIME, c.separator);
        // The Windows picture is translated. "mm" becomes "nn", "tt" becomes "AMPM", a quoted
        // literal such as 'at' is dropped, and "." becomes ":" in the format. The actual separator
        // comes from timeSeparator, so "H.mm.ss" gives "h:nn:ss" and prints 14.07.09. With
        // "h:mm:ss tt", 14:07:09 prints "2:07:09 nm".
        const FormatSettings regional = regionalFormatSettings();
        EXPECT_EQ(regional.longTimeFormat, c.expectedFormat) << c.picture;
        EXPECT_EQ(regional.timeSeparator, c.separator) << c.picture;
        EXPECT_EQ(regional.pmDesignator, "nm") << c.picture;
        EXPECT_EQ(LongTimeText(kelta::TimeOfDay{14, 7, 9, 0}, processFormatSettings(regional)), c.expectedText)
            << c.picture;
    }
}

TEST(Win32Texts, AnsiCodePage) {
    // Texts go through the "A" functions: the bytes of a Windows-1252 name reach the file system as
    // the same characters.
    ASSERT_EQ(GetACP(), 1252u) << "the tests expect a Western code page";
    TempFolder dir;
    // Only the file name holds the high byte, so the folder itself is created without depending on
    // the code page.
    const std::string path = dir.path().string() + "\\Caf\xE9.ini";  // the folder's name is ASCII
    ASSERT_TRUE(platform::profileWriteString(path, "general", "lbldb", "D:\\DATA\\CR\xC8ME.FDB"));
    EXPECT_EQ(platform::profileReadString(path, "general", "lbldb"), "D:\\DATA\\CR\xC8ME.FDB");
    // The size from the attributes must match the bytes the profile functions wrote.
    EXPECT_EQ(platform::fileSize(path), readFile(path).size());
    // The byte 0xE9 must reach the file system as U+00E9, as the wide name shows.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / L"Caf\u00E9.ini"));
}

TEST(Win32Sound, ToneLastsItsDurationWithOrWithoutASoundDevice) {
    // Zero and negative durations must return without waiting or failing.
    kelta::platform::tone(440, 0);
    kelta::platform::tone(440, -5);
    ULONGLONG start = GetTickCount64();
    kelta::platform::tone(440, 60);
    // The 16 ms allowance covers the coarse resolution of GetTickCount64.
    EXPECT_GE(GetTickCount64() - start + 16, 60u) << "Beep or the silent wait lasts the duration";
    start = GetTickCount64();
    kelta::platform::tone(20, 50);  // below Beep's range: silent, but as long
    EXPECT_GE(GetTickCount64() - start + 16, 50u);
}

/*
 * Checks the settings file: the ini name derived from the program name, the folder the file lives
 * in, and SaveIt and LoadIt, which write and read the keys of kSettingsKeys in a general section.
 * The password is stored protected with a per-user key file in the config folder, so LoadIt keeps
 * the design value when that key cannot open it. Saving keeps the other lines of a hand-written
 * file and refuses files it may not write, leaving them untouched. A password that cannot be
 * protected is reported through SaveOutcome while the other keys are still written.
 * ScopedConfigHome points the config folder into a temporary directory.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "error.h"
#include "platform/platform.h"
#include "test_support.h"

using namespace kelta::settings;
using kelta::test::readFile;
using kelta::test::writeFile;

namespace {

// Each test gets a fresh temporary folder. config is declared after dir so that it is built from
// it, and path names the ini file without creating it.
class SettingsFileTest : public ::testing::Test {
protected:
    kelta::test::TempDir dir;
    kelta::test::ScopedConfigHome config{dir.file("config")};
    std::string path = dir.file("Kelta_Export_LUMO_KELTA.ini");
};

// Every value differs from its design value, so a round trip shows each key was both written and
// read.
SettingsValues sampleValues() {
    SettingsValues v;
    v.lblserver = "db.example";
    v.lbluser = "OPERATOR";
    v.lblpassw = "rahasia 123";
    v.lbldirektori = "/srv/kelta/order";
    v.lblseparate = ";;";
    v.lblport = "abc";  // stored as typed: fails only when connecting
    v.lbldb = "LUMO2017";
    v.lbldll = "/opt/firebird/lib/libfbclient.so";
    return v;
}

}  // namespace

// Every .exe, in any letter case and anywhere in the name, becomes .ini. A name with no .exe at
// all gets .ini appended, and .exe2 shows the match needs no word end.
TEST(SettingsName, EveryExeIsReplacedAndOtherNamesGetIniAppended) {
    struct Case {
        const char* program;
        const char* ini;
    } cases[] = {
        {"Kelta_Export_LUMO_KELTA.exe", "Kelta_Export_LUMO_KELTA.ini"},
        {"KELTA_EXPORT.EXE", "KELTA_EXPORT.ini"},
        {"Kelta.exe.exe", "Kelta.ini.ini"},
        {"my.ExE.tool.eXe", "my.ini.tool.ini"},
        {"Kelta_Export_LUMO_KELTA", "Kelta_Export_LUMO_KELTA.ini"},
        {"kelta.exe2", "kelta.ini2"},
    };
    for (const auto& c : cases) EXPECT_EQ(iniNameFor(c.program), c.ini) << c.program;
}

// Here the settings file sits beside the program under its full path plus .ini.
TEST(SettingsName, PathIsBesideTheRunningProgram) {
    const std::string program = kelta::platform::programPath();
    EXPECT_EQ(settingsFilePath(), program + ".ini");
}

namespace {

// Runs `body` in a child process as an ordinary user (nobody when the tests run as root, who may write
// into any folder); the child exits 0 when `body` returns true.
template <typename Body>
void runAsOrdinaryUser(Body body) {
    // EXPECT_EXIT runs the block in a child process, so dropping root there cannot affect other
    // tests. Exit code 2 marks a failed switch and 1 a failed body.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
            std::_Exit(body() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The child reports only through its exit code; this names the failed step on stderr so it shows
// in the output.
bool check(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "failed: %s\n", what);
    return ok;
}

}  // namespace

TEST(SettingsLocation, AnUnwritableProgramFolderMovesTheFileToTheUserConfigFolder) {
    kelta::test::TempDir dir;
    const std::string program = dir.file("program") + "/";
    const std::string user = dir.file("user");
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(user);
    // When writing is asked for and the program folder is writable, that folder is chosen.
    EXPECT_EQ(kelta::platform::settingsFolder(program, true), program) << "beside the program comes first";

    ::chmod(program.c_str(), 0555);
    // Under root the child runs as id 65534, so that id must own the user folder and the temporary
    // root used as HOME later.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(user.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);  // HOME below
    }
    runAsOrdinaryUser([&] {
        bool ok = true;
        kelta::test::ScopedConfigHome config(user);
        const std::string perUser = user + "/kelta-exporter/";
        // For reading (false) the per-user folder is chosen without being created; for writing
        // (true) it is created with mode 0700.
        ok &= check(kelta::platform::settingsFolder(program, false) == perUser, "per-user folder chosen");
        ok &= check(!std::filesystem::exists(perUser), "a read creates nothing");
        ok &= check(kelta::platform::settingsFolder(program, true) == perUser, "per-user folder on write");
        struct stat st{};
        ok &= check(::stat(perUser.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700, "folder made owner-only");

        // The same rules there: written in table order, read back, password protected.
        SaveIt(perUser + "Kelta_Export_LUMO_KELTA.ini", sampleValues());
        SettingsValues loaded = SettingsValues::designValues();
        LoadIt(perUser + "Kelta_Export_LUMO_KELTA.ini", loaded);
        ok &= check(loaded.lblpassw == "rahasia 123" && loaded.lbldb == "LUMO2017", "round trip");

        // Without XDG_CONFIG_HOME: ~/.config/kelta-exporter/.
        ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("HOME", user.c_str(), 1);
        ok &= check(kelta::platform::settingsFolder(program, false) == user + "/.config/kelta-exporter/", "default");
        return ok;
    });
}

// Each key must appear after the previous one, so the file follows the table order. The password
// must appear only after kProtectedMarker, never in clear text.
TEST_F(SettingsFileTest, FirstSaveCreatesAllKeysInTableOrderAndLoadRoundTrips) {
    SaveIt(path, sampleValues());
    const std::string text = readFile(path);
    std::size_t last = 0;
    for (const char* key : {"[general]", "lblserver=", "lbluser=", "lblpassw=", "lbldirektori=", "lblseparate=",
                            "lblport=", "lbldb=", "lbldll="}) {
        auto at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GE(at, last) << key;
        last = at;
    }
    EXPECT_EQ(text.find("rahasia"), std::string::npos) << "password stored in the clear";
    EXPECT_NE(text.find(std::string("lblpassw=") + kProtectedMarker), std::string::npos);

    SettingsValues loaded = SettingsValues::designValues();
    LoadIt(path, loaded);
    const SettingsValues expected = sampleValues();
    // The member pointers in kSettingsKeys let one loop compare every field, the unprotected
    // password included.
    for (const auto& key : kSettingsKeys) EXPECT_EQ(loaded.*key.field, expected.*key.field) << key.name;
}

// A missing file is no error; the values passed in stay as they were.
TEST_F(SettingsFileTest, MissingFileLeavesDesignValues) {
    SettingsValues v = SettingsValues::designValues();
    LoadIt(dir.file("none.ini"), v);
    EXPECT_EQ(v.lblserver, "localhost");
    EXPECT_EQ(v.lbluser, "SYSDBA");
    EXPECT_EQ(v.lblpassw, "plumtrove");
    EXPECT_EQ(v.lblseparate, "|");
    EXPECT_EQ(v.lblport, "3050");
    EXPECT_EQ(v.lbldb, "D:\\LUMO\\DATABASE\\300101.FDB");
    EXPECT_EQ(v.lbldll, "libfbclient.so.2");
    EXPECT_EQ(v.lbldirektori.front(), '/');
    EXPECT_TRUE(v.lbldirektori.ends_with("/KELTA/ORDER"));
}

TEST_F(SettingsFileTest, HandWrittenFileIsReadAndItsOtherLinesSurviveASave) {
    // CRLF lines are read, and only the general section counts; its name and the key names are
    // matched regardless of letter case. Blanks around names and values are trimmed, quotes around
    // a value are removed, and an empty or blank value leaves the design value.
    writeFile(path,
              "; written by the administrator\r\n"
              "[Other]\r\nlblserver=ignored\r\n"
              "[GENERAL]\r\n"
              "LBLSERVER = 10.0.0.5 \r\n"
              "lblport=\r\n"                    // empty: keeps the design value
              "lblseparate=   \r\n"              // blanks only: empty, keeps "|"
              "lbldb=\"D:\\DATA\\LUMO 2017.FDB\"\r\n"
              "lblpassw=clear-text\r\n"          // clear text by hand
              "custom=kept\r\n"
              "\r\n[Tail]\r\nx=1\r\n");
    SettingsValues v = SettingsValues::designValues();
    LoadIt(path, v);
    EXPECT_EQ(v.lblserver, "10.0.0.5");
    EXPECT_EQ(v.lblport, "3050");
    EXPECT_EQ(v.lblseparate, "|");
    EXPECT_EQ(v.lbldb, "D:\\DATA\\LUMO 2017.FDB");
    EXPECT_EQ(v.lblpassw, "clear-text");

    // The save rewrites known keys in place, in lower case without blanks, and fills empty ones
    // with the values held. Comments, other sections, unknown keys and CRLF line ends survive.
    SaveIt(path, v);
    const std::string text = readFile(path);
    EXPECT_TRUE(text.starts_with("; written by the administrator\r\n[Other]\r\nlblserver=ignored\r\n[GENERAL]\r\n"
                                 "lblserver=10.0.0.5\r\nlblport=3050\r\nlblseparate=|\r\n"))
        << text;
    EXPECT_NE(text.find("custom=kept\r\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\r\n[Tail]\r\nx=1\r\n"));
    EXPECT_EQ(text.find("clear-text"), std::string::npos) << "clear password not migrated";

    // The clear password from the hand-written file was stored protected by the save and still
    // loads to the same text.
    SettingsValues again = SettingsValues::designValues();
    LoadIt(path, again);
    EXPECT_EQ(again.lblpassw, "clear-text");
}

// Another config folder means another key file, so the stored password cannot be opened. LoadIt
// then keeps the password's design value without error while the other keys still load. A marker
// followed by content that is not valid base64 is handled the same way.
TEST_F(SettingsFileTest, PasswordOfAnotherUserKeepsTheDesignValueSilently) {
    SaveIt(path, sampleValues());
    // Another user's key: the stored value cannot be opened here.
    kelta::test::ScopedConfigHome otherUser(dir.file("other-config"));
    SettingsValues v = SettingsValues::designValues();
    LoadIt(path, v);
    EXPECT_EQ(v.lblpassw, "plumtrove");
    EXPECT_EQ(v.lbluser, "OPERATOR");

    writeFile(path, std::string("[general]\nlblpassw=") + kProtectedMarker + "not base64!\n");
    LoadIt(path, v);
    EXPECT_EQ(v.lblpassw, "plumtrove");
}

// The first save creates a 32-byte key file that only its owner may read and write.
TEST_F(SettingsFileTest, KeyFileIsPrivateToTheUser) {
    SaveIt(path, sampleValues());
    struct stat st{};
    ASSERT_EQ(::stat(dir.file("config/kelta-exporter/secret.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

// Protecting twice yields different stored values that both open to the same password. An empty
// stored value gives an empty password, and bytes above 0x7F survive the round trip.
TEST_F(SettingsFileTest, ProtectedValuesDifferEachTimeButOpenTheSame) {
    auto a = protectedPasswordValue("secret");
    auto b = protectedPasswordValue("secret");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(passwordFromStoredValue(*a), "secret");
    EXPECT_EQ(passwordFromStoredValue(*b), "secret");
    EXPECT_EQ(passwordFromStoredValue(""), "");
    auto withHighBytes = protectedPasswordValue("p\xE9\xFF" "d");
    EXPECT_EQ(passwordFromStoredValue(*withHighBytes), "p\xE9\xFF" "d");
}

// Both branches make the write fail. Root ignores folder permissions, so for root a folder stands
// where the file should be. The message names only the path.
TEST_F(SettingsFileTest, UnwritableFolderReportsThePathAndStops) {
    if (::geteuid() == 0) {
        // root writes into read-only folders; a path whose file is a folder fails for everyone.
        std::filesystem::create_directories(path);
    } else {
        writeFile(path, "[general]\nlblserver=old\n");
        std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    try {
        SaveIt(path, sampleValues());
        FAIL() << "no error";
    } catch (const kelta::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
}

// A file the process may not write, or does not own, must not be replaced: content, inode, owner
// and mode stay the same. Mode 0466 denies the owner write access while group and others have it.
TEST_F(SettingsFileTest, AReadOnlyFileOrAnotherUsersFileIsRefusedAndKept) {
    struct Case {
        const char* what;
        mode_t mode;
        bool anotherUser;
    } cases[] = {{"read-only", 0444, false}, {"read-only for its owner", 0466, false}, {"another user's", 0666, true}};
    const std::string before = "[general]\nlblserver=old\n";
    for (const auto& c : cases) {
        if (c.anotherUser && ::geteuid() != 0) continue;  // only root can give a file away
        writeFile(path, before);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (c.anotherUser) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        struct stat was{};
        ::stat(path.c_str(), &was);
        try {
            SaveIt(path, sampleValues());
            ADD_FAILURE() << c.what << ": no error";
        } catch (const kelta::Error& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path) << c.what;
        }
        struct stat now{};
        ::stat(path.c_str(), &now);
        EXPECT_EQ(readFile(path), before) << c.what;
        EXPECT_EQ(now.st_ino, was.st_ino) << c.what << ": replaced";
        EXPECT_EQ(now.st_uid, was.st_uid) << c.what;
        EXPECT_EQ(now.st_mode, was.st_mode) << c.what;
        std::filesystem::remove(path);
    }
    // Through a symbolic link the file it names counts.
    writeFile(dir.file("real.ini"), before);
    ::chmod(dir.file("real.ini").c_str(), 0444);
    // The link's target is what is checked, so a read-only target is refused through the link and
    // left unchanged.
    std::filesystem::create_symlink(dir.file("real.ini"), path);
    EXPECT_THROW(SaveIt(path, sampleValues()), kelta::Error);
    EXPECT_EQ(readFile(dir.file("real.ini")), before);
}

TEST_F(SettingsFileTest, APasswordThatCannotBeProtectedKeepsItsLineWhileTheOtherKeysAreWritten) {
    // Returns the password line up to the next line feed, or an empty string when there is none.
    auto passwordLine = [&] {
        const std::string text = readFile(path);
        const auto at = text.find("lblpassw=");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    // A save that could protect the password reports no problem.
    EXPECT_EQ(SaveIt(path, sampleValues()).passwordNotSaved, "");
    ASSERT_TRUE(passwordLine().starts_with(std::string("lblpassw=") + kProtectedMarker));
    const std::string keyFile = dir.file("config/kelta-exporter/secret.key");

    // Two ways protection fails: a key file of the wrong length, and a config home that is a plain
    // file, so its subfolder cannot be made. The second case starts from a hand-written clear
    // password to show that such a line is kept too.
    struct Case {
        const char* what;
        std::string fileBefore;  // empty: the file of the good save above
        std::string configHome;
        std::string keyFileContent;  // written when not empty
        std::string problem;
    } cases[] = {
        {"damaged key file", "", dir.file("config"), "short", "the key file " + keyFile + " is damaged (5 bytes instead of 32)"},
        {"config folder cannot be made", "[general]\r\nlblpassw=typed by hand\r\n", dir.file("plain-file"), "",
         "the folder " + dir.file("plain-file") + "/kelta-exporter of the key file cannot be created: Not a directory"},
    };
    writeFile(dir.file("plain-file"), "not a folder");
    for (const auto& c : cases) {
        if (!c.fileBefore.empty()) writeFile(path, c.fileBefore);
        if (!c.keyFileContent.empty()) writeFile(keyFile, c.keyFileContent);
        const std::string lineBefore = passwordLine();
        kelta::test::ScopedConfigHome keyFolder(c.configHome);
        SettingsValues v = sampleValues();
        v.lbluser = "KASIR";
        v.lblpassw = "new password";

        // The save does not throw. The problem comes back in passwordNotSaved, the old password
        // line stays as it was, and the new password appears nowhere. Every other key, such as the
        // changed user, carries the new value.
        const SaveOutcome outcome = SaveIt(path, v);
        EXPECT_EQ(outcome.passwordNotSaved, "The password was not saved (the one on file is kept): " + c.problem)
            << c.what;
        EXPECT_EQ(passwordLine(), lineBefore) << c.what;
        SettingsValues loaded;
        LoadIt(path, loaded);
        for (const auto& key : kSettingsKeys) {
            if (key.field == &SettingsValues::lblpassw) continue;
            EXPECT_EQ(loaded.*key.field, v.*key.field) << c.what;
        }
        EXPECT_EQ(readFile(path).find("new password"), std::string::npos) << c.what;
    }
}

// After two saves only the ini file remains as a regular file in the folder; the config folder
// holding the key file is a directory and is not counted.
TEST_F(SettingsFileTest, ReplacingNeverLeavesATemporaryFileBehind) {
    SaveIt(path, sampleValues());
    SaveIt(path, sampleValues());
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.is_regular_file()) ++files;
    EXPECT_EQ(files, 1u);
}

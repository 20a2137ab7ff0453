// Files the release check creates beside the program and the start of the replacement script, on
// POSIX systems: links planted at fixed names, owner-only files, descriptors not passed on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"
#include "update/self_replace.h"

namespace kelta::test {
namespace {

using namespace kelta::update;

TEST(ScriptFile, APlantedLinkIsReplacedNotWrittenThrough) {
    TempDir dir;
    const std::string victim = dir.file("victim");
    writeFile(victim, "precious");
    // A link at the script's fixed name points at another file; writing the script must replace
    // the link, not write through it into `victim`.
    std::filesystem::create_symlink(victim, dir.file("SelfDelete.sh"));
    // The "\n" argument is the line end appended after the text.
    writeScriptFile(dir.file("SelfDelete.sh"), "echo hi", "\n");
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("SelfDelete.sh")));
    EXPECT_EQ(readFile(dir.file("SelfDelete.sh")), "echo hi\n");
    // Exactly two entries, `victim` and the script, so no temporary file was left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2)
        << "no temporary file left";
}

// ---- Files of the check and the start of the script -------------------------------------------------

TEST(NewFile, CreatedOnlyWhereNothingIsAndOwnerOnly) {
    TempDir dir;
    const std::string victim = dir.file("victim");
    writeFile(victim, "precious");
    std::filesystem::create_symlink(victim, dir.file("link"));
    // A dangling link: creating through it would create `nowhere`, which the test checks does not
    // happen.
    std::filesystem::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    std::string error;
    for (const char* name : {"victim", "link", "dangling"}) {
        // Each name is already taken (a file, a link to it, a dangling link), so create returns
        // null and fills `error`.
        EXPECT_EQ(platform::NewFile::create(dir.file(name), &error), nullptr) << name;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));

    {
        auto file = platform::NewFile::create(dir.file("mine"), &error);
        ASSERT_TRUE(file) << error;
        // Only owner read and write, that is mode 0600.
        EXPECT_EQ(std::filesystem::status(dir.file("mine")).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_TRUE(file->write("abc"));
        EXPECT_TRUE(file->finish());
    }
    // finish() alone does not keep the file: it is removed when the object is destroyed at the end
    // of the block.
    EXPECT_FALSE(std::filesystem::exists(dir.file("mine"))) << "removed unless moved or kept";

    auto beside = platform::NewFile::createBeside(dir.file("target"), &error);
    ASSERT_TRUE(beside) << error;
    // The temporary file sits in the target's folder, and its name starts with the target's name
    // followed by a dot.
    EXPECT_EQ(beside->path().rfind(dir.file("target."), 0), 0u) << beside->path();
    EXPECT_TRUE(beside->write("new"));
    // Moving over the link replaces the link itself; `victim` stays unchanged.
    EXPECT_TRUE(beside->moveTo(dir.file("link")));
    beside.reset();
    EXPECT_EQ(readFile(dir.file("link")), "new");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("link")));
    EXPECT_EQ(readFile(victim), "precious");
}

TEST(StartScript, TheScriptRunsInItsFolderWithNoDescriptorOfTheProgram) {
    TempDir dir;
    const std::filesystem::path folder = dir.path() / "a folder";
    std::filesystem::create_directory(folder);
    // A descriptor left inheritable on purpose, as a library might leave one, under a number of its own.
    const int opened = ::open(dir.file("leak").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(opened, 0);
    // F_DUPFD copies the descriptor without close-on-exec, so 77 stays inheritable.
    const int leaked = ::fcntl(opened, F_DUPFD, 77);
    ::close(opened);
    ASSERT_EQ(leaked, 77);
    const std::string report = dir.file("report");
    // The script writes its report under a temporary name and then renames it, so the polling
    // below never reads half a report; the last line is the working folder.
    writeFile((folder / "script.sh").string(), "ls /proc/$$/fd > '" + report + ".tmp'; pwd >> '" + report +
                                                   ".tmp'; mv '" + report + ".tmp' '" + report + "'\n");
    EXPECT_TRUE(platform::startScript((folder / "script.sh").string()));
    ::close(leaked);
    // Allows up to 200 × 50 ms = 10 s for the detached script to produce its report.
    for (int i = 0; i < 200 && !std::filesystem::exists(report); ++i) ::usleep(50000);
    std::istringstream lines(readFile(report));
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);) seen.push_back(line);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.back(), folder.string()) << "started in the script's folder";
    seen.pop_back();
    // The shell's descriptors: the standard streams and its own (the script it reads, from 10 up).
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "77"), 0) << ::testing::PrintToString(seen);

    // A script in a folder that does not exist cannot be started, so startScript returns false.
    EXPECT_FALSE(platform::startScript(dir.file("missing-folder/script.sh")));
}

}  // namespace
}  // namespace kelta::test

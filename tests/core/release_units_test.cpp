// The release check's parts without a server: byte counts as text, the size header, progress
// rounding, the update file's name, the release URL, signed manifests and the replacement scripts'
// text (on Linux and, cross-built, on Windows).
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <string>
#include <vector>

#include "error.h"
#include "test_support.h"
#include "update/release_check.h"
#include "update/release_manifest.h"
#include "update/self_replace.h"

namespace kelta::test {
namespace {

using namespace kelta::update;

// Up to 1024 counts as bytes; above that it becomes KB, then MB and GB, each step a factor of
// 1024. At most two decimals are kept and trailing zeros dropped: 1536/1024 = 1.5, 6000000/1048576
// ≈ 5.722 → 5.72, 2047/1024 ≈ 1.999 → 2. Zero prints no number before " bytes".
TEST(FormatByteSize, Table) {
    const std::vector<std::pair<std::int32_t, std::string>> cases{
        {0, " bytes"},          {1, "1 bytes"},         {1024, "1024 bytes"},      {1025, "1 KB"},
        {1536, "1.5 KB"},       {1048576, "1024 KB"},   {1048577, "1 MB"},         {6000000, "5.72 MB"},
        {1073741824, "1024 MB"}, {1073741825, "1 GB"},  {2147483647, "2 GB"},      {-5, "-5 bytes"},
        {1234, "1.21 KB"},      {1030, "1.01 KB"},      {2047, "2 KB"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(FormatByteSize(count), text) << count;
}

TEST(ContentLength, FirstLineContainingTheNameInAnyCaseGivesTheSize) {
    using Lines = std::vector<std::string>;
    // The first line containing "content-length:" in any case decides, even inside a longer header
    // name. A value that fails to read (letters, a trailing space, beyond int32) gives 0 rather
    // than moving on to the next line, and a space before the colon means no match at all.
    const std::vector<std::pair<Lines, std::optional<std::int32_t>>> cases{
        {{"Server: x", "Content-Length: 5000"}, 5000},
        {{"content-length: 12"}, 12},
        {{"CONTENT-LENGTH:7"}, 7},
        {{"Content-Length:    42"}, 42},
        {{"X-Archive-Content-Length: 777", "Content-Length: 5000"}, 777},
        {{"Content-Length: 5000", "Content-Length: 9"}, 5000},
        {{"Content-Length: abc", "Content-Length: 9"}, 0},
        {{"Content-Length: 12 "}, 0},
        {{"Content-Length: 99999999999"}, 0},
        {{"Content-Length: -3"}, -3},
        {{"Content-Length : 5"}, std::nullopt},
        {{"Server: x"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [lines, size] : cases) EXPECT_EQ(contentLengthOf(lines), size) << ::testing::PrintToString(lines);
}

TEST(ProgressPercent, RoundsHalvesToEvenAndStaysWithinRange) {
    // Halves round to even: 15/1000 = 1.5% → 2, 2.5 → 2, 3.5 → 4, 1/8 = 12.5 → 12, 3/8 = 37.5 →
    // 38. Results are capped at 100, and a total of zero or less gives 0.
    const std::vector<std::tuple<std::int64_t, std::int64_t, int>> cases{
        {0, 1000, 0},  {5, 1000, 0},    {15, 1000, 2},  {25, 1000, 2},  {35, 1000, 4},
        {1, 8, 12},    {3, 8, 38},      {999, 1000, 100}, {1000, 1000, 100}, {5000, 1000, 100},
        {10, 0, 0},    {10, -5, 0},
    };
    for (const auto& [received, total, percent] : cases)
        EXPECT_EQ(progressPercent(received, total), percent) << received << "/" << total;
}

TEST(SockStatus, CountsReadsOnlyWithASizeAndWhileOpen) {
    std::vector<int> positions;
    // Only the third callback is given; it records every percentage reported.
    ReleaseCheck check("/nowhere/prog.exe", {}, {{}, {}, [&](int p) { positions.push_back(p); }, {}});
    // A read count is ignored until FNewSize is set.
    check.SockStatus(SocketReason::ReadCount, "100");
    EXPECT_TRUE(positions.empty()) << "no size read yet";

    check.FNewSize = 200;
    check.SockStatus(SocketReason::ReadCount, "50");
    // Text that does not read adds nothing but still reports a percentage: 50/200 = 25 twice, then
    // 100/200 = 50.
    check.SockStatus(SocketReason::ReadCount, "x");
    check.SockStatus(SocketReason::ReadCount, "50");
    EXPECT_EQ(check.FReceived, 100);
    // Connect starts the count again from zero.
    check.SockStatus(SocketReason::Connect, "");
    EXPECT_EQ(check.FReceived, 0);
    // 300 of 200 bytes reports 100, the cap.
    check.SockStatus(SocketReason::ReadCount, "300");
    EXPECT_EQ(positions, (std::vector<int>{25, 25, 50, 100}));

    // While closing, no count is reported at all.
    check.FClosing = true;
    check.SockStatus(SocketReason::ReadCount, "10");
    EXPECT_EQ(positions.size(), 4u);
}

TEST(UpdateFile, ExtensionOfTheProgramNameBecomesNew) {
    // Only the last extension of the file name is replaced; a dot in a folder name is not an
    // extension, and a name without one gains ".new".
    EXPECT_EQ(updateFilePathFor("/opt/k/Kelta_Export_LUMO_KELTA.exe"), "/opt/k/Kelta_Export_LUMO_KELTA.new");
    EXPECT_EQ(updateFilePathFor("/opt/k/Kelta_Export_LUMO_KELTA"), "/opt/k/Kelta_Export_LUMO_KELTA.new");
    EXPECT_EQ(updateFilePathFor("/opt/k.d/prog"), "/opt/k.d/prog.new");
    EXPECT_EQ(updateFilePathFor("/opt/k/prog.tar.gz"), "/opt/k/prog.tar.new");
}

TEST(ReleaseUrl, SettingsKeyOverridesTheBuiltInUrl) {
    TempDir dir;
    const std::string ini = dir.file("prog.ini");
    // With no settings file, the built-in URL for the configured host is used.
    EXPECT_EQ(configuredReleaseUrl(ini), releaseUrlFor(configuredReleaseHost()));
    // The [Release] URL has spaces around the = and is wrapped in double quotes, which are removed
    // from the value.
    writeFile(ini, "[general]\nlbldb=x\n[Release]\nURL = \"http://127.0.0.1:8080/r.exe\"\n");
    EXPECT_EQ(configuredReleaseUrl(ini), "http://127.0.0.1:8080/r.exe");
    EXPECT_EQ(releaseUrlFor("example.test"),
              "http://example.test/download/kelta_export_lumo_kelta/Kelta_Export_LUMO_KELTA.exe");
}

// ---- Signed manifests ------------------------------------------------------------------------------

std::string manifestText(const std::string& version = "1.2.0", const std::string& extra = {}) {
    // A valid manifest: five keys, a 64-character hex sha256, every line ended by "\n", with
    // `extra` appended.
    return "product=Kelta_Export_LUMO_KELTA\nplatform=linux-x86_64\nversion=" + version +
           "\nsize=5000\nsha256=" + std::string(64, 'a') + "\n" + extra;
}

TEST(Manifest, ReadsEveryKeyAndIgnoresUnknownOnes) {
    std::string error;
    const auto manifest = parseManifest(manifestText("1.2.0", "notes=whatever\n"), &error);
    ASSERT_TRUE(manifest) << error;
    EXPECT_EQ(manifest->product, "Kelta_Export_LUMO_KELTA");
    EXPECT_EQ(manifest->platform, "linux-x86_64");
    EXPECT_EQ(manifest->version, "1.2.0");
    EXPECT_EQ(manifest->size, 5000u);
    EXPECT_EQ(hexText(manifest->sha256), std::string(64, 'a'));
}

TEST(Manifest, RefusesMissingDoubledAndMalformedKeys) {
    const std::string good = manifestText();
    // Removes the key's whole line, including its "\n".
    auto without = [&](const std::string& key) {
        std::string text = good;
        const std::size_t at = text.find(key + "=");
        return text.erase(at, text.find('\n', at) - at + 1);
    };
    // Each case names text the error must contain; the reasons include a missing key, a doubled
    // key, an unreadable version or size, a last line without "\n" and a line with no key before
    // the "=".
    const std::vector<std::pair<std::string, std::string>> cases{
        {without("product"), "without product"},
        {without("sha256"), "without sha256"},
        {good + "version=9.9\n", "version given twice"},
        {manifestText("1.2.x"), "version does not read"},
        {manifestText("1..2"), "version does not read"},
        {manifestText(""), "empty or not printable"},
        {manifestText("1 .2"), "empty or not printable"},
        {good.substr(0, good.size() - 1), "without line end"},
        {good + "no key\n", "without key"},
        {good + "=x\n", "without key"},
        {std::string(good).replace(good.find("size=5000"), 9, "size=-1"), "size does not read"},
        {std::string(good).replace(good.find("size=5000"), 9, "size=99999999999999999999"), "size does not read"},
        {std::string(good).replace(good.find("sha256=") + 7, 1, "g"), "not 64 hexadecimal"},
        {std::string(good).replace(good.find("sha256=") + 7, 2, ""), "not 64 hexadecimal"},
        {"", "without product"},
    };
    for (const auto& [text, reason] : cases) {
        std::string error;
        EXPECT_FALSE(parseManifest(text, &error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << error << " for\n" << text;
    }
}

TEST(Manifest, SignatureFileVerifiesTheBytesAboveTheSignatureLine) {
    ASSERT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    // A fresh key pair is made on each run, so no fixed key is needed.
    crypto_sign_keypair(pk, sk);
    // The public key as raw bytes in a string, the form readSignatureFile takes.
    const std::string key(reinterpret_cast<char*>(pk), sizeof pk);
    auto signedFile = [&](const std::string& manifest) {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(), sk);
        char b64[200];
        sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
        // The signature covers exactly the manifest bytes before the "signature=" line and is
        // written in standard base64.
        return manifest + "signature=" + b64;
    };
    const std::string file = signedFile(manifestText());
    std::string error;
    EXPECT_TRUE(readSignatureFile(file, key, &error)) << error;
    // A single trailing "\n" after the signature is accepted; a trailing CR LF is not.
    EXPECT_TRUE(readSignatureFile(file + "\n", key, &error)) << error;

    // Changed text or a changed key fails verification; lines after the signature, a truncated
    // signature or no signature at all are refused before verifying.
    const std::vector<std::tuple<std::string, std::string, std::string>> refused{
        {std::string(file).replace(file.find("1.2.0"), 5, "9.2.0"), key, "does not verify"},
        {file, std::string(key).replace(0, 1, "?"), "does not verify"},
        {file, "", "no public key"},
        {file + "\r\n", key, "does not hold a signature"},
        {file + "\nsize=1\n", key, "no signature line"},
        {file.substr(0, file.size() - 4), key, "does not hold a signature"},
        {manifestText(), key, "no signature line"},
        {"", key, "no signature line"},
        // A signed text that is not a manifest is refused after the signature.
        {signedFile("hello\n"), key, "without key"},
    };
    for (const auto& [text, publicKey, reason] : refused) {
        error.clear();
        EXPECT_FALSE(readSignatureFile(text, publicKey, &error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}

TEST(Manifest, VersionsCompareNumberByNumber) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases{
        {"1.0.1", "1.0.0", true},  {"1.0.0", "1.0.0", false}, {"1.0", "1.0.0", false}, {"1.0.0.1", "1.0", true},
        {"1.10", "1.9", true},     {"0.9", "1.0", false},     {"2", "1.99.99", true},  {"010", "9", true},
        {"x", "1.0", false},       {"1.0", "", false},        {"1.2.3.4.5", "1", false}, {"1234567", "1", false},
    };
    for (const auto& [candidate, current, newer] : cases)
        EXPECT_EQ(isNewerVersion(candidate, current), newer) << candidate << " vs " << current;
    EXPECT_TRUE(parseVersion(configuredVersion())) << "the build's own version must read";
}

// ---- Replacement scripts -------------------------------------------------------------------------------

std::vector<std::string> splitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Splits at every CR LF; a lone "\n" stays inside its line.
    for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    // The text must end with a CR LF and have nothing after it.
    EXPECT_EQ(from, text.size()) << "text after the last CR LF";
    return lines;
}

TEST(BatchScript, FilledTemplateWrittenWithCrLf) {
    TempDir dir;
    // Paths as this platform writes them: the file name is what follows the last delimiter.
    const std::string program = "/srv/Program Files/Kelta/Kelta_Export_LUMO_KELTA.exe";
    const std::string update = "/srv/Program Files/Kelta/Kelta_Export_LUMO_KELTA.new";
    const std::string path = dir.file("SelfDelete.bat");
    // An older, longer file: the new script must replace it entirely, with none of these dots left
    // after it.
    writeFile(path, std::string(2000, '.') + "\n");  // an older, longer script
    writeScriptFile(path, fillBatchScript(batchScriptTemplate(), program, update), "\r\n");

    const std::vector<std::string> lines = splitCrLf(readFile(path));
    // The program's file name alone goes into taskkill, the update path into move, and the lock
    // path (the program's path with ".lock") into del.
    const std::vector<std::string> expected{
        "@echo off",
        "SETLOCAL ENABLEEXTENSIONS",
        "SETLOCAL ENABLEDELAYEDEXPANSION",
        "SET title=%~n0",
        "echo.Wait for auto install in 2 seconds",
        "FOR /l %%a in (2,-1,1) do (TITLE AUTO UPDATE - TESMOSOFT - Auto install in %%as&ping -n 2 -w 1 127.0.0.1>NUL)",
        "set mydir=%~dp0",
        "taskkill /f /im \"Kelta_Export_LUMO_KELTA.exe\"",
        "REM move .new over .exe",
        "if exist \"/srv/Program Files/Kelta/Kelta_Export_LUMO_KELTA.new\" move /Y "
        "\"/srv/Program Files/Kelta/Kelta_Export_LUMO_KELTA.new\" \"/srv/Program Files/Kelta/Kelta_Export_LUMO_KELTA.exe\" >NUL",
        "del /F /Q \"/srv/Program Files/Kelta/Kelta_Export_LUMO_KELTA.lock\" 2>NUL",
        "start \"\" \"/srv/Program Files/Kelta/Kelta_Export_LUMO_KELTA.exe\"",
        "del /F \"%~f0\"",
    };
    EXPECT_EQ(lines, expected);
}

TEST(ScriptFill, PlaceholdersInAnyCaseFilledInOnePass) {
    // Placeholders match in any case: exeonly → file name, ZZZZZZ → update path, XXXXXX → program
    // path, YYYYYY → program path with ".lock".
    EXPECT_EQ(fillBatchScript("a exeonly b ZzZzZz c xxxxxx d yyyYYY", "/F/p.exe", "/F/p.new"),
              "a p.exe b /F/p.new c /F/p.exe d /F/p.lock");
    // Values that hold placeholder text are never searched again.
    EXPECT_EQ(fillBatchScript("EXEONLY|ZZZZZZ|XXXXXX", "/home/u/Maxxxxxxx/zzzzzz.exe", "/home/u/Maxxxxxxx/zzzzzz.new"),
              "zzzzzz.exe|/home/u/Maxxxxxxx/zzzzzz.new|/home/u/Maxxxxxxx/zzzzzz.exe");
    // Paths that contain placeholder text must also come through the shell template unchanged.
    const std::string shell =
        fillShellScript(shellScriptTemplate(), "/home/u/Maxxxxxxx/EXEONLY", "/home/u/Maxxxxxxx/EXEONLY.new");
    EXPECT_NE(shell.find("mv -f '/home/u/Maxxxxxxx/EXEONLY.new' '/home/u/Maxxxxxxx/EXEONLY'"), std::string::npos) << shell;
    EXPECT_NE(shell.find("rm -f '/home/u/Maxxxxxxx/EXEONLY.lock'"), std::string::npos) << shell;
}

TEST(ShellScript, ValuesAreQuotedAndNoPlaceholderIsLeft) {
    // A single quote inside a path is written as '\'' within single-quoted text.
    const std::string filled = fillShellScript(shellScriptTemplate(), "/opt/it's here/prog", "/opt/it's here/prog.new");
    for (const char* placeholder : {"EXEONLY", "XXXXXX", "ZZZZZZ", "YYYYYY"})
        EXPECT_EQ(filled.find(placeholder), std::string::npos);
    EXPECT_NE(filled.find("if [ -f '/opt/it'\\''s here/prog.new' ]; then mv -f '/opt/it'\\''s here/prog.new' "
                          "'/opt/it'\\''s here/prog'; fi"),
              std::string::npos)
        << filled;
    EXPECT_EQ(filled.find("rm -f '/opt/it'\\''s here/prog'"), std::string::npos) << "the old program is never removed first";
    // The script compares against the file name alone, prog.
    EXPECT_NE(filled.find("= 'prog' ]"), std::string::npos) << filled;
    EXPECT_EQ(filled.rfind("#!/bin/sh\n", 0), 0u);
}

TEST(BatchScript, PathsTheBatchFileCannotCarryAreRefused) {
    // Parentheses, &, ^, ;, commas, = and ' are accepted in a batch path; %, !, " and CR or LF are
    // refused with a reason naming SelfDelete.bat.
    for (const std::string path : {"C:\\Program Files\\Kelta (x86)\\K.exe", "C:\\a&b^c;d,e=f\\K.exe", "C:\\it's\\K.exe"})
        EXPECT_EQ(batchPathRefusal(path), std::nullopt) << path;
    for (const std::string path : {"C:\\100%\\K.exe", "C:\\Hi!\\K.exe", "C:\\\"q\"\\K.exe", "C:\\a\nb\\K.exe",
                                   "C:\\a\rb\\K.exe"}) {
        const auto reason = batchPathRefusal(path);
        ASSERT_TRUE(reason) << path;
        EXPECT_NE(reason->find("SelfDelete.bat cannot carry"), std::string::npos) << *reason;
    }
    // The sh script's quoting carries any path.
    if (scriptFileName() == "SelfDelete.sh")
        EXPECT_EQ(scriptRefusal("/opt/100%!\"/prog", "/opt/100%!\"/prog.new"), std::nullopt);
    else
        EXPECT_TRUE(scriptRefusal("C:\\100%\\prog.exe", "C:\\100%\\prog.new"));
}

TEST(ScriptFile, WriteFailureRaisesAndLeavesNothing) {
    TempDir dir;
    // The folder does not exist, so the write fails with Error and leaves nothing in dir.
    EXPECT_THROW(writeScriptFile(dir.file("missing/SelfDelete.sh"), "x", "\n"), Error);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(LockFile, ProgramNameWithItsExtensionReplaced) {
    EXPECT_EQ(lockPathFor("/opt/k/Kelta_Export_LUMO_KELTA.exe"), "/opt/k/Kelta_Export_LUMO_KELTA.lock");
    EXPECT_EQ(lockPathFor("/opt/k.d/prog"), "/opt/k.d/prog.lock");
}

}  // namespace
}  // namespace kelta::test

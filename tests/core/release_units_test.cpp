// The release check's pure parts: byte counts as text, the size header, progress rounding, the
// update file's name, the release URL, signatures and the replacement scripts' text.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <string>
#include <vector>

#include "error.h"
#include "test_support.h"
#include "update/release_check.h"
#include "update/self_replace.h"

namespace kelta::test {
namespace {

using namespace kelta::update;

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
    ReleaseCheck check("/nowhere/prog.exe", {}, {{}, {}, [&](int p) { positions.push_back(p); }, {}});
    check.SockStatus(SocketReason::ReadCount, "100");
    EXPECT_TRUE(positions.empty()) << "no size read yet";

    check.FNewSize = 200;
    check.SockStatus(SocketReason::ReadCount, "50");
    check.SockStatus(SocketReason::ReadCount, "x");
    check.SockStatus(SocketReason::ReadCount, "50");
    EXPECT_EQ(check.FReceived, 100);
    check.SockStatus(SocketReason::Connect, "");
    EXPECT_EQ(check.FReceived, 0);
    check.SockStatus(SocketReason::ReadCount, "300");
    EXPECT_EQ(positions, (std::vector<int>{25, 25, 50, 100}));

    check.FClosing = true;
    check.SockStatus(SocketReason::ReadCount, "10");
    EXPECT_EQ(positions.size(), 4u);
}

TEST(UpdateFile, ExtensionOfTheProgramNameBecomesNew) {
    EXPECT_EQ(updateFilePathFor("/opt/k/Kelta_Export_LUMO_KELTA.exe"), "/opt/k/Kelta_Export_LUMO_KELTA.new");
    EXPECT_EQ(updateFilePathFor("/opt/k/Kelta_Export_LUMO_KELTA"), "/opt/k/Kelta_Export_LUMO_KELTA.new");
    EXPECT_EQ(updateFilePathFor("/opt/k.d/prog"), "/opt/k.d/prog.new");
    EXPECT_EQ(updateFilePathFor("/opt/k/prog.tar.gz"), "/opt/k/prog.tar.new");
}

TEST(ReleaseUrl, SettingsKeyOverridesTheBuiltInUrl) {
    TempDir dir;
    const std::string ini = dir.file("prog.ini");
    EXPECT_EQ(configuredReleaseUrl(ini), releaseUrlFor(configuredReleaseHost()));
    writeFile(ini, "[general]\nlbldb=x\n[Release]\nURL = \"http://127.0.0.1:8080/r.exe\"\n");
    EXPECT_EQ(configuredReleaseUrl(ini), "http://127.0.0.1:8080/r.exe");
    EXPECT_EQ(releaseUrlFor("example.test"),
              "http://example.test/download/kelta_export_lumo_kelta/Kelta_Export_LUMO_KELTA.exe");
}

TEST(Signature, RawOrBase64DetachedSignatureUnderTheGivenKey) {
    ASSERT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    const std::string key(reinterpret_cast<char*>(pk), sizeof pk);
    const std::string content = "release bytes";
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(content.data()), content.size(), sk);
    char b64[200];
    sodium_bin2base64(b64, sizeof b64, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                      sodium_base64_VARIANT_ORIGINAL);

    EXPECT_TRUE(signatureMatches(content, sig, key));
    EXPECT_TRUE(signatureMatches(content, std::string(b64) + "\r\n", key));
    EXPECT_FALSE(signatureMatches(content + "x", sig, key));
    EXPECT_FALSE(signatureMatches(content, sig.substr(1), key));
    EXPECT_FALSE(signatureMatches(content, sig, ""));
    EXPECT_FALSE(signatureMatches(content, sig, key.substr(1)));
}

// ---- Replacement scripts -------------------------------------------------------------------------------

std::vector<std::string> splitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    EXPECT_EQ(from, text.size()) << "text after the last CR LF";
    return lines;
}

TEST(BatchScript, FilledTemplateWrittenWithCrLf) {
    TempDir dir;
    // Paths as this platform writes them: the file name is what follows the last delimiter.
    const std::string program = "/srv/Program Files/Kelta/Kelta_Export_LUMO_KELTA.exe";
    const std::string update = "/srv/Program Files/Kelta/Kelta_Export_LUMO_KELTA.new";
    const std::string path = dir.file("SelfDelete.bat");
    writeFile(path, "an older script that is longer than the new one will be, by far, ......................"
                    "..................................................................................."
                    "..................................................................................."
                    "..................................................................................."
                    "..................................................................................."
                    "...................................................................................\n");
    writeScriptFile(path, fillBatchScript(batchScriptTemplate(), program, update), "\r\n");

    const std::vector<std::string> lines = splitCrLf(readFile(path));
    const std::vector<std::string> expected{
        "@echo off",
        "SETLOCAL ENABLEEXTENSIONS",
        "SETLOCAL ENABLEDELAYEDEXPANSION",
        "SET title=%~n0",
        "echo.Wait for auto install in 2 seconds",
        "FOR /l %%a in (2,-1,1) do (TITLE AUTO UPDATE - TESMOSOFT - Auto install in %%as&ping -n 2 -w 1 127.0.0.1>NUL)",
        "set mydir=%~dp0",
        "taskkill /f /im \"Kelta_Export_LUMO_KELTA.exe\"",
        "REM rename .new to .exe",
        "del /F \"/srv/Program Files/Kelta/Kelta_Export_LUMO_KELTA.exe\"",
        "rename \"/srv/Program Files/Kelta/Kelta_Export_LUMO_KELTA.new\" \"Kelta_Export_LUMO_KELTA.exe\"",
        "start Kelta_Export_LUMO_KELTA.exe",
        "del /F %0",
    };
    EXPECT_EQ(lines, expected);
}

TEST(BatchScript, PlaceholdersInAnyCaseAndInTheFixedOrder) {
    // The program's name goes in first, so a placeholder inside it is filled by the later passes.
    EXPECT_EQ(fillBatchScript("a exeonly b ZzZzZz c xxxxxx", "/F/p.exe", "/F/p.new"), "a p.exe b /F/p.new c /F/p.exe");
    EXPECT_EQ(fillBatchScript("EXEONLY", "/F/xxxxxx.exe", "U"), "/F/xxxxxx.exe.exe");
}

TEST(ShellScript, ValuesAreQuotedAndNoPlaceholderIsLeft) {
    const std::string filled = fillShellScript(shellScriptTemplate(), "/opt/it's here/prog", "/opt/it's here/prog.new");
    for (const char* placeholder : {"EXEONLY", "XXXXXX", "ZZZZZZ"}) EXPECT_EQ(filled.find(placeholder), std::string::npos);
    EXPECT_NE(filled.find("mv -f '/opt/it'\\''s here/prog.new' '/opt/it'\\''s here/prog'"), std::string::npos) << filled;
    EXPECT_NE(filled.find("= 'prog' ]"), std::string::npos) << filled;
    EXPECT_EQ(filled.rfind("#!/bin/sh\n", 0), 0u);
}

TEST(ScriptFile, WriteFailureRaises) {
    TempDir dir;
    EXPECT_THROW(writeScriptFile(dir.file("missing/SelfDelete.sh"), "x", "\n"), Error);
}

}  // namespace
}  // namespace kelta::test

// The release check against a real HTTP server on 127.0.0.1: the size decision, the log lines, the
// download, the signature check and, on Linux, the replacement script run for real on a dummy program.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../core/test_support.h"
#include "error.h"
#include "release_fixture.h"
#include "update/release_check.h"
#include "update/self_replace.h"

extern char** environ;

namespace kelta::test {
namespace {

namespace fs = std::filesystem;
using update::ReleaseCheck;

constexpr const char* kPath = "/download/kelta_export_lumo_kelta/Kelta_Export_LUMO_KELTA.exe";

class ReleaseCheckTest : public ::testing::Test {
protected:
    void SetUp() override { writeFile(programPath, std::string(1234, 'p')); }

    // Runs one check of the server's release URL; the log lines are collected, a time-stamped one
    // written as "[] " + message.
    ReleaseCheck::Outcome runCheck(ReleaseCheck* reuse = nullptr) {
        ReleaseCheck& check = reuse ? *reuse : makeCheck();
        return check.check(url);
    }

    ReleaseCheck& makeCheck() {
        m_check = std::make_unique<ReleaseCheck>(programPath, key.publicKey(), events());
        return *m_check;
    }

    ReleaseCheck::Events events() {
        return {[this](const std::string& m) { log.push_back("[] " + m); },
                [this](const std::string& m) { log.push_back(m); },
                [this](int p) { progress.push_back(p); },
                [this](bool enabled) { checkEnabled.push_back(enabled); }};
    }

    void publish(const std::string& release, const std::string& signature) {
        server.on("GET", kPath, httpAnswer(200, "OK", {"Content-Length: " + std::to_string(release.size())}, release));
        server.on("GET", std::string(kPath) + ".sig",
                  httpAnswer(200, "OK", {"Content-Length: " + std::to_string(signature.size())}, signature));
    }

    void headAnswers(const std::vector<std::string>& headers, int code = 200, const std::string& reason = "OK") {
        server.on("HEAD", kPath, httpAnswer(code, reason, headers));
    }

    std::vector<std::string> requested() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }

    TempDir dir;
    std::string programPath = dir.file("Kelta_Export_LUMO_KELTA.exe");
    std::string updatePath = dir.file("Kelta_Export_LUMO_KELTA.new");
    LoopbackHttpServer server;
    std::string url = server.url(kPath);
    SigningKey key;
    std::vector<std::string> log;
    std::vector<int> progress;
    std::vector<bool> checkEnabled;
    std::unique_ptr<ReleaseCheck> m_check;
};

TEST_F(ReleaseCheckTest, SameSizeLogsBothSizesAndStopsWithoutDownload) {
    headAnswers({"Content-Length: 1234"});
    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::NothingToInstall);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "[]  => HEAD " + url,
                       "[]  => New Size  : 1234 bytes, 1.21 KB",
                       "[]  => Old Size  : 1234 bytes, 1.21 KB",
                       "[]  => Ukuran file sama, sudah pernah didownload",
                       "Auto Exit",
                   }));
    EXPECT_EQ(requested(), (std::vector<std::string>{std::string("HEAD ") + kPath}));
    EXPECT_FALSE(fs::exists(updatePath));
    EXPECT_EQ(checkEnabled, (std::vector<bool>{false, true}));
}

TEST_F(ReleaseCheckTest, RequestsCarryTheUserAgentAndAskToKeepTheConnection) {
    headAnswers({"Content-Length: 1234"});
    runCheck();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].head.find(" HTTP/1.0\r\n"), std::string::npos) << requests[0].head;
    EXPECT_NE(requests[0].head.find("\r\nUser-Agent: Mozilla/5.0 (Windows NT 5.1; rv:31.0) Gecko/20100101 Firefox/31.0"),
              std::string::npos)
        << requests[0].head;
    EXPECT_NE(requests[0].head.find("\r\nConnection: keep-alive"), std::string::npos) << requests[0].head;
}

// The size header decides whether to download; each case then downloads a good signed release.
struct SizeCase {
    const char* name;
    std::vector<std::string> headHeaders;
    std::vector<std::string> sizeLines;  // what is logged between HEAD and GET
};

class ReleaseSizeHeaderTest : public ReleaseCheckTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ReleaseSizeHeaderTest, DownloadsAndVerifiesTheRelease) {
    const std::string release(5000, 'n');
    headAnswers(GetParam().headHeaders);
    publish(release, SigningKey::base64(key.sign(release)) + "\n");

    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::UpdateReady);

    std::vector<std::string> expected{"[]  => HEAD " + url};
    expected.insert(expected.end(), GetParam().sizeLines.begin(), GetParam().sizeLines.end());
    expected.insert(expected.end(), {"[]  => GET " + url, "[]  => Size : 5000 bytes, 4.88 KB",
                                     "[]  => " + updatePath + " success download", "Cek Release Done...."});
    EXPECT_EQ(log, expected);
    EXPECT_EQ(readFile(updatePath), release);
    EXPECT_EQ(requested(), (std::vector<std::string>{std::string("HEAD ") + kPath, std::string("GET ") + kPath,
                                                     std::string("GET ") + kPath + ".sig"}));
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ReleaseSizeHeaderTest,
    ::testing::Values(
        SizeCase{"NoContentLength", {"Server: test"}, {}},
        SizeCase{"ContentLengthZero", {"Content-Length: 0"},
                 {"[]  => New Size  : 0 bytes,  bytes", "[]  => Old Size  : 1234 bytes, 1.21 KB"}},
        SizeCase{"LowerCaseName", {"content-length: 5000"},
                 {"[]  => New Size  : 5000 bytes, 4.88 KB", "[]  => Old Size  : 1234 bytes, 1.21 KB",
                  "[]  => New release update found....... downloading...."}},
        SizeCase{"ArchiveLengthFirst", {"X-Archive-Content-Length: 777", "Content-Length: 1234"},
                 {"[]  => New Size  : 777 bytes, 777 bytes", "[]  => Old Size  : 1234 bytes, 1.21 KB",
                  "[]  => New release update found....... downloading...."}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(ReleaseCheckTest, HeadAnswersOtherThan200EndTheCheck) {
    for (const auto& [code, reason] : std::vector<std::pair<int, std::string>>{{302, "Found"}, {404, "Not Found"}}) {
        log.clear();
        headAnswers({"Location: http://127.0.0.1:1/elsewhere", "Content-Length: 0"}, code, reason);
        EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::NothingToInstall);
        EXPECT_EQ(log, (std::vector<std::string>{"[]  => HEAD " + url,
                                                 "[]  => " + std::to_string(code) + " - " + reason, "Auto Exit"}));
    }
    for (const auto& r : server.requests()) EXPECT_EQ(r.method, "HEAD");
    EXPECT_FALSE(fs::exists(updatePath));
}

TEST_F(ReleaseCheckTest, ConnectionDroppedBeforeTheHeadAnswer) {
    server.on("HEAD", kPath, "", true);
    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::NothingToInstall);
    EXPECT_EQ(log, (std::vector<std::string>{"[]  => HEAD " + url, "[]  => HTTPMethod HEAD failed", "Auto Exit"}));
}

TEST_F(ReleaseCheckTest, FailedGetLogsNothingAndLeavesNoUpdateFile) {
    struct GetCase {
        const char* name;
        std::string answer;
        bool hangUp;
    };
    const std::vector<GetCase> cases{
        {"dropped mid-body", httpAnswer(200, "OK", {"Content-Length: 5000"}, std::string(100, 'x')), true},
        {"not found", httpAnswer(404, "Not Found", {"Content-Length: 3"}, "404"), false},
        {"redirect", httpAnswer(302, "Found", {"Location: /other", "Content-Length: 0"}), false},
    };
    for (const GetCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        headAnswers({"Content-Length: 5000"});
        server.on("GET", kPath, c.answer, c.hangUp);
        EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::NothingToInstall);
        EXPECT_EQ(log, (std::vector<std::string>{
                           "[]  => HEAD " + url, "[]  => New Size  : 5000 bytes, 4.88 KB",
                           "[]  => Old Size  : 1234 bytes, 1.21 KB",
                           "[]  => New release update found....... downloading....", "[]  => GET " + url,
                           "Auto Exit"}));
        EXPECT_FALSE(fs::exists(updatePath));
    }
}

TEST_F(ReleaseCheckTest, AnUpdateFileThatCannotBeDeletedStopsTheCheck) {
    // A folder with something in it stands where the update file goes: removing it fails, for root too.
    fs::create_directory(updatePath);
    writeFile(updatePath + "/inside", "x");
    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::UpdateFileStuck);
    EXPECT_EQ(log, (std::vector<std::string>{"[] gagal, file update sudah ada gagal dihapus, hapus manual " + updatePath}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReleaseCheckTest, AnOldUpdateFileIsDeletedFirst) {
    writeFile(updatePath, "stale");
    headAnswers({"Content-Length: 1234"});
    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::NothingToInstall);
    EXPECT_FALSE(fs::exists(updatePath));
}

TEST_F(ReleaseCheckTest, UnreadableProgramSizeRaisesAndReenablesTheButton) {
    fs::remove(programPath);
    try {
        runCheck();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "File exe lama gagal getsize => " + programPath);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(checkEnabled, (std::vector<bool>{false, true}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReleaseCheckTest, ReleasesWithoutAGoodSignatureAreDeleted) {
    const std::string release(5000, 'n');
    struct SigCase {
        const char* name;
        std::string signature;  // empty: none published (404)
        std::string publicKey;
    };
    SigningKey otherKey;
    const std::vector<SigCase> cases{
        {"tampered release", key.sign(release.substr(1) + "N"), key.publicKey()},
        {"signed by another key", otherKey.sign(release), key.publicKey()},
        {"garbage signature", "not a signature", key.publicKey()},
        {"no signature published", "", key.publicKey()},
        {"no public key configured", key.sign(release), ""},
    };
    for (const SigCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        LoopbackHttpServer fresh;
        const std::string freshUrl = fresh.url(kPath);
        fresh.on("HEAD", kPath, httpAnswer(200, "OK", {"Content-Length: 5000"}));
        fresh.on("GET", kPath, httpAnswer(200, "OK", {"Content-Length: 5000"}, release));
        if (!c.signature.empty())
            fresh.on("GET", std::string(kPath) + ".sig",
                     httpAnswer(200, "OK", {"Content-Length: " + std::to_string(c.signature.size())}, c.signature));
        ReleaseCheck check(programPath, c.publicKey, events());
        EXPECT_EQ(check.check(freshUrl), ReleaseCheck::Outcome::NothingToInstall);
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[log.size() - 3], "[]  => " + updatePath + " success download");
        EXPECT_EQ(log[log.size() - 2], "[]  => Release tidak valid, tanda tangan tidak cocok");
        EXPECT_EQ(log.back(), "Auto Exit");
        EXPECT_FALSE(fs::exists(updatePath));
        EXPECT_FALSE(fs::exists(dir.file(update::scriptFileName())));
    }
}

TEST_F(ReleaseCheckTest, ProgressFollowsTheBytesReadAgainstTheAnnouncedSize) {
    const std::string release(5000, 'n');
    headAnswers({"Content-Length: 5000"});
    publish(release, key.sign(release));
    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::UpdateReady);
    // Reset at the start, nothing during the HEAD (no size yet), rising to full during the GET.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::find_if(progress.begin(), progress.end(), [](int p) { return p > 0 && p < 100; }) != progress.end());
}

TEST_F(ReleaseCheckTest, ProgressStaysAtZeroWithoutASize) {
    const std::string release(5000, 'n');
    headAnswers({});
    publish(release, key.sign(release));
    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::UpdateReady);
    EXPECT_EQ(progress, (std::vector<int>{0}));
}

// ---- The replacement script, run for real ------------------------------------------------------------

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

TEST(ReleaseReplacement, ScriptEndsTheOldProgramSwapsTheFilesAndStartsTheNewOne) {
    TempDir dir;
    // A folder with a blank and a quote in its name, and a program name of this test alone: the
    // script ends every process of that name of this user.
    const fs::path folder = dir.path() / "it's a folder";
    fs::create_directory(folder);
    const std::string name = "kelta-dummy-" + std::to_string(::getpid()) + ".exe";
    const std::string programPath = (folder / name).string();
    fs::copy_file("/bin/sleep", programPath);
    const pid_t running = spawn({programPath, "60"});
    ASSERT_GT(running, 0);

    const std::string marker = (folder / "started").string();
    const std::string release = "#!/bin/sh\necho \"$0\" > '" + (dir.path() / "started").string() + "'\n";
    LoopbackHttpServer server;
    SigningKey key;
    const std::string path = "/download/kelta_export_lumo_kelta/Kelta_Export_LUMO_KELTA.exe";
    server.on("HEAD", path, httpAnswer(200, "OK", {"Content-Length: " + std::to_string(release.size())}));
    server.on("GET", path, httpAnswer(200, "OK", {"Content-Length: " + std::to_string(release.size())}, release));
    server.on("GET", path + ".sig", httpAnswer(200, "OK", {"Content-Length: 64"}, key.sign(release)));

    std::vector<std::string> log;
    ReleaseCheck check(programPath, key.publicKey(), {[&](const std::string& m) { log.push_back(m); }, {}, {}, {}});
    ASSERT_EQ(check.check(server.url(path)), ReleaseCheck::Outcome::UpdateReady) << ::testing::PrintToString(log);
    EXPECT_EQ(check.FNewFileName, (folder / ("kelta-dummy-" + std::to_string(::getpid()) + ".new")).string());

    const std::string script = update::startReplacement(update::shellScriptTemplate(), programPath, check.FNewFileName);
    EXPECT_EQ(script, (folder / "SelfDelete.sh").string());

    // The old program is ended by the script (after its wait of about two seconds).
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(running, &status, WNOHANG) == running; }, std::chrono::seconds(20)));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const std::string started = (dir.path() / "started").string();
    ASSERT_TRUE(waitFor([&] { return fs::exists(started) && !fs::exists(script); }, std::chrono::seconds(20)));
    EXPECT_EQ(readFile(started), programPath + "\n");
    EXPECT_EQ(readFile(programPath), release);
    EXPECT_FALSE(fs::exists(check.FNewFileName));
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace kelta::test

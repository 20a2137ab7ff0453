// The release check against a real HTTP server on 127.0.0.1: the size decision, the log lines, the
// download, the signature check and, on Linux, the replacement script run for real on a dummy program.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../core/test_support.h"
#include "error.h"
#include "release_fixture.h"
#include "update/release_check.h"
#include "update/self_replace.h"

// The process environment, passed to posix_spawn so spawned programs inherit it.
extern char** environ;

namespace kelta::test {
namespace {

namespace fs = std::filesystem;
using update::ReleaseCheck;
namespace platform = kelta::platform;

// The release's path on the loopback server; its signature file sits at the same path plus ".sig".
constexpr const char* kPath = "/download/kelta_export_lumo_kelta/Kelta_Export_LUMO_KELTA.exe";

// Each test gets a temporary folder holding a 1234-byte program, a loopback HTTP server and a
// signing key. The vectors collect what the check reports through its callbacks.
class ReleaseCheckTest : public ::testing::Test {
protected:
    // 1234 bytes is the size the same-size cases announce; 1234 / 1024 = 1.205 is logged as "1.21
    // KB".
    void SetUp() override { writeFile(programPath, std::string(1234, 'p')); }

    // Runs one check of the server's release URL; the log lines are collected, a time-stamped one
    // written as "[] " + message.
    ReleaseCheck::Outcome runCheck(ReleaseCheck* reuse = nullptr) {
        // Passing a check lets a test set its limits first. Without one, a new check replaces
        // m_check.
        ReleaseCheck& check = reuse ? *reuse : makeCheck();
        return check.check(url);
    }

    ReleaseCheck& makeCheck() {
        // The fixture owns the check, so it outlives runCheck; destroying it gives back the lock
        // (see the test that resets m_check).
        m_check = std::make_unique<ReleaseCheck>(programPath, key.publicKey(), events());
        m_check->ownVersion = kOwnVersion;
        return *m_check;
    }

    ReleaseCheck::Events events() {
        // The callbacks in order: log lines with a time stamp (recorded with a "[] " prefix),
        // plain log lines, progress percentages, and the enabled state of the check control.
        return {[this](const std::string& m) { log.push_back("[] " + m); },
                [this](const std::string& m) { log.push_back(m); },
                [this](int p) { progress.push_back(p); },
                [this](bool enabled) { checkEnabled.push_back(enabled); }};
    }

    // Publishes a release and its signature file (by default a good one of a newer version).
    void publish(const std::string& release, std::optional<std::string> signatureFile = std::nullopt) {
        // By default the release is signed as version 1.3.0, newer than the program's own 1.2.0,
        // so the check accepts it.
        const std::string sig = signatureFile ? *signatureFile : key.signatureFile(release, "1.3.0");
        server.on("GET", kPath, httpAnswer(200, "OK", {"Content-Length: " + std::to_string(release.size())}, release));
        server.on("GET", std::string(kPath) + ".sig",
                  httpAnswer(200, "OK", {"Content-Length: " + std::to_string(sig.size())}, sig));
    }

    void headAnswers(const std::vector<std::string>& headers, int code = 200, const std::string& reason = "OK") {
        // A HEAD answer carries headers only; the case's headers decide what size, if any, the
        // check sees.
        server.on("HEAD", kPath, httpAnswer(code, reason, headers));
    }

    std::vector<std::string> requested() const {
        std::vector<std::string> out;
        // "METHOD path" of each request, in the order the server received them.
        for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }

    // The names in the program's folder besides the program itself.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        // The program is told apart by its full path; every other name, such as the update file or
        // lock, counts as a leftover.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().string() != programPath) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static constexpr const char* kOwnVersion = "1.2.0";
    // Members are built in declaration order: dir must come before the paths made from it, and
    // server before url.
    TempDir dir;
    std::string programPath = dir.file("Kelta_Export_LUMO_KELTA.exe");
    // The update file and the lock are named after the program with ".new" and ".lock".
    std::string updatePath = dir.file("Kelta_Export_LUMO_KELTA.new");
    std::string lockPath = dir.file("Kelta_Export_LUMO_KELTA.lock");
    LoopbackHttpServer server;
    std::string url = server.url(kPath);
    SigningKey key;
    std::vector<std::string> log;
    std::vector<int> progress;
    std::vector<bool> checkEnabled;
    std::unique_ptr<ReleaseCheck> m_check;
};

// The double blank comes from the "[] " prefix added by the fixture followed by a message that
// starts with " => ".
const std::string kVersionLine = "[]  => Versi program : 1.2.0 (" + platform::releasePlatform() + ")";

TEST_F(ReleaseCheckTest, SameSizeLogsBothSizesAndStopsWithoutDownload) {
    headAnswers({"Content-Length: 1234"});
    // Equal sizes end the check after the HEAD.
    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::NothingToInstall);
    EXPECT_EQ(log, (std::vector<std::string>{
                       kVersionLine,
                       "[]  => HEAD " + url,
                       "[]  => New Size  : 1234 bytes, 1.21 KB",
                       "[]  => Old Size  : 1234 bytes, 1.21 KB",
                       "[]  => Ukuran file sama, sudah pernah didownload",
                       "Auto Exit",
                   }));
    EXPECT_EQ(requested(), (std::vector<std::string>{std::string("HEAD ") + kPath}));
    // An empty folder also shows the lock was given back.
    EXPECT_TRUE(leftovers().empty()) << "no update file, no lock";
    // The control is disabled at the start and enabled again at the end.
    EXPECT_EQ(checkEnabled, (std::vector<bool>{false, true}));
}

TEST_F(ReleaseCheckTest, RequestsCarryTheUserAgentAndAskToKeepTheConnection) {
    headAnswers({"Content-Length: 1234"});
    runCheck();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The request line says HTTP/1.0, yet the check still asks for keep-alive.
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

// Combines the check fixture with a value parameter, so each SizeCase runs a full download.
class ReleaseSizeHeaderTest : public ReleaseCheckTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ReleaseSizeHeaderTest, DownloadsAndVerifiesTheRelease) {
    // 5000 bytes is logged as "4.88 KB" (5000 / 1024 = 4.883).
    const std::string release(5000, 'n');
    headAnswers(GetParam().headHeaders);
    publish(release);

    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::UpdateReady);

    std::vector<std::string> expected{kVersionLine, "[]  => HEAD " + url};
    expected.insert(expected.end(), GetParam().sizeLines.begin(), GetParam().sizeLines.end());
    expected.insert(expected.end(), {"[]  => GET " + url, "[]  => Size : 5000 bytes, 4.88 KB",
                                     "[]  => " + updatePath + " success download", "Cek Release Done...."});
    EXPECT_EQ(log, expected);
    EXPECT_EQ(readFile(updatePath), release);
    // The update file gets the program's permissions; the lock stays for the replacement script.
    EXPECT_EQ(fs::status(updatePath).permissions(), fs::status(programPath).permissions());
    EXPECT_EQ(leftovers(), (std::vector<std::string>{"Kelta_Export_LUMO_KELTA.lock", "Kelta_Export_LUMO_KELTA.new"}));
    // The signature file is fetched before the release body.
    EXPECT_EQ(requested(), (std::vector<std::string>{std::string("HEAD ") + kPath, std::string("GET ") + kPath + ".sig",
                                                     std::string("GET ") + kPath}));
    // Destroying the check must remove the lock that was left for the replacement script.
    m_check.reset();
    EXPECT_FALSE(fs::exists(lockPath)) << "a check that hands over to no script gives the lock back when it goes";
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
        // Each answer carries a Location pointing at port 1; the check must not follow it, as the
        // HEAD-only request list shows.
        headAnswers({"Location: http://127.0.0.1:1/elsewhere", "Content-Length: 0"}, code, reason);
        EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::NothingToInstall);
        EXPECT_EQ(log, (std::vector<std::string>{kVersionLine, "[]  => HEAD " + url,
                                                 "[]  => " + std::to_string(code) + " - " + reason, "Auto Exit"}));
    }
    for (const auto& r : server.requests()) EXPECT_EQ(r.method, "HEAD");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ReleaseCheckTest, ConnectionDroppedBeforeTheHeadAnswer) {
    // The server closes the connection without answering.
    server.on("HEAD", kPath, "", true);
    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::NothingToInstall);
    EXPECT_EQ(log, (std::vector<std::string>{kVersionLine, "[]  => HEAD " + url, "[]  => HTTPMethod HEAD failed",
                                             "Auto Exit"}));
}

TEST_F(ReleaseCheckTest, FailedGetLogsNothingAndLeavesNoFile) {
    const std::string release(5000, 'n');
    struct GetCase {
        const char* name;
        std::string answer;
        bool hangUp;
    };
    // A body cut off after 100 of 5000 bytes, a 404 and a redirect: each must end the check
    // without leaving a partial update file.
    const std::vector<GetCase> cases{
        {"dropped mid-body", httpAnswer(200, "OK", {"Content-Length: 5000"}, std::string(100, 'x')), true},
        {"not found", httpAnswer(404, "Not Found", {"Content-Length: 3"}, "404"), false},
        {"redirect", httpAnswer(302, "Found", {"Location: /other", "Content-Length: 0"}), false},
    };
    for (const GetCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        headAnswers({"Content-Length: 5000"});
        publish(release);
        server.on("GET", kPath, c.answer, c.hangUp);
        EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::NothingToInstall);
        EXPECT_EQ(log, (std::vector<std::string>{
                           kVersionLine, "[]  => HEAD " + url, "[]  => New Size  : 5000 bytes, 4.88 KB",
                           "[]  => Old Size  : 1234 bytes, 1.21 KB",
                           "[]  => New release update found....... downloading....", "[]  => GET " + url,
                           "Auto Exit"}));
        EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
    }
}

TEST_F(ReleaseCheckTest, AnUpdateFileThatCannotBeDeletedStopsTheCheck) {
    // A folder with something in it stands where the update file goes: removing it fails, for root too.
    fs::create_directory(updatePath);
    writeFile(updatePath + "/inside", "x");
    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::UpdateFileStuck);
    // The check stops before logging its version line, before any request and before taking the
    // lock.
    EXPECT_EQ(log, (std::vector<std::string>{"[] gagal, file update sudah ada gagal dihapus, hapus manual " + updatePath}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(lockPath));
}

TEST_F(ReleaseCheckTest, AnOldUpdateFileIsDeletedFirst) {
    // A stale update file is removed even though no download follows.
    writeFile(updatePath, "stale");
    headAnswers({"Content-Length: 1234"});
    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::NothingToInstall);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ReleaseCheckTest, UnreadableProgramSizeRaisesAndReenablesTheButton) {
    fs::remove(programPath);
    try {
        // A missing program makes check throw Error instead of returning an outcome; the control
        // is still enabled again.
        runCheck();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "File exe lama gagal getsize => " + programPath);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(checkEnabled, (std::vector<bool>{false, true}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(lockPath));
}

// Every refusal: the refusal line with its reason, "Auto Exit", and nothing left in the folder.
TEST_F(ReleaseCheckTest, ReleasesTheManifestDoesNotAllowAreRefused) {
    const std::string release(5000, 'n');
    const std::string program = readFile(programPath);
    SigningKey otherKey;
    const std::string own = platform::releasePlatform();
    // The other platform is the opposite of this one: rfind with position 0 tests whether own
    // starts with "windows".
    const std::string other = own.rfind("windows", 0) == 0 ? "linux-x86_64" : "windows-x86_64";
    struct RefusalCase {
        const char* name;
        std::string signatureFile;  // empty: none published (404)
        std::string reason;
        std::string publicKey;
        std::string body;
    };
    const std::string good = key.signatureFile(release, "1.3.0");
    std::string tampered = good;
    // The version text is changed after signing; 13 is the length of "version=1.3.0".
    tampered.replace(tampered.find("version=1.3.0"), 13, "version=1.4.0");
    // Most refusals use the good key and the 5000-byte release; only the signature file and the
    // expected reason vary.
    auto refusal = [&](const char* name, std::string signatureFile, std::string reason) {
        return RefusalCase{name, std::move(signatureFile), std::move(reason), key.publicKey(), release};
    };
    const std::vector<RefusalCase> cases{
        refusal("manifest changed after signing", tampered, "signature does not verify"),
        refusal("signed by another key", otherKey.signatureFile(release, "1.3.0"), "signature does not verify"),
        refusal("garbage", "not a signature", "no signature line"),
        refusal("none published", "", "signature file not available (404 - Not Found)"),
        {"no public key configured", good, "no public key configured", "", release},
        refusal("older version (a downgrade)", key.signatureFile(release, "1.1.9"), "version 1.1.9 is not newer than 1.2.0"),
        refusal("same version", key.signatureFile(release, "1.2"), "version 1.2 is not newer than 1.2.0"),
        refusal("other platform", key.signatureFile(release, "1.3.0", other), "release for " + other + ", this program runs on " + own),
        refusal("other product", key.signatureFile(release, "1.3.0", own, "Another_Program"), "release of another product (Another_Program)"),
        refusal("body shorter than the manifest", key.signatureFile(release + "more", "1.3.0"), "release of 5000 bytes, its manifest says 5004"),
        refusal("body longer than the manifest", key.signatureFile(release.substr(1), "1.3.0"), "release larger than the 4999 bytes of its manifest"),
        refusal("other bytes", key.signatureFile(std::string(5000, 'm'), "1.3.0"), "SHA-256 of the release differs from its manifest"),
        {"the running program itself", key.signatureFile(program, "1.3.0"), "release is the running program itself", key.publicKey(), program},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // A new server per case keeps the handlers of one case out of the next.
        LoopbackHttpServer fresh;
        const std::string& body = c.body;
        // The HEAD gives no size, so each case goes on to the signature check.
        fresh.on("HEAD", kPath, httpAnswer(200, "OK", {}));
        fresh.on("GET", kPath, httpAnswer(200, "OK", {"Content-Length: " + std::to_string(body.size())}, body));
        if (!c.signatureFile.empty())
            fresh.on("GET", std::string(kPath) + ".sig",
                     httpAnswer(200, "OK", {"Content-Length: " + std::to_string(c.signatureFile.size())}, c.signatureFile));
        ReleaseCheck check(programPath, c.publicKey, events());
        check.ownVersion = kOwnVersion;
        EXPECT_EQ(check.check(fresh.url(kPath)), ReleaseCheck::Outcome::NothingToInstall);
        ASSERT_GE(log.size(), 2u);
        // The refusal line comes second to last, just before "Auto Exit".
        EXPECT_EQ(log[log.size() - 2], "[] " + std::string(update::kRefusedLine) + ": " + c.reason);
        EXPECT_EQ(log.back(), "Auto Exit");
        EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
        // A refusal leaves the program file as it was.
        EXPECT_EQ(readFile(programPath), program);
    }
}

// Without a size the HEAD cannot show that the release is already installed. The signed version,
// equal to the program's own, must stop it on every start.
TEST_F(ReleaseCheckTest, WithoutSizeTheSameReleaseIsNotInstalledAgainAtEveryStart) {
    // A server that gives no Content-Length: the release the program already is, published again.
    const std::string release(5000, 'n');
    headAnswers({});
    publish(release, key.signatureFile(release, kOwnVersion));
    for (int start = 0; start < 2; ++start) {
        log.clear();
        EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::NothingToInstall);
        EXPECT_EQ(log[log.size() - 2], "[] " + std::string(update::kRefusedLine) + ": version 1.2.0 is not newer than 1.2.0");
    }
    // The release itself is never fetched.
    for (const auto& r : requested()) EXPECT_NE(r, std::string("GET ") + kPath);
}

TEST_F(ReleaseCheckTest, ProgressFollowsTheBytesReadAgainstTheAnnouncedSize) {
    const std::string release(5000, 'n');
    headAnswers({"Content-Length: 5000"});
    publish(release);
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
    publish(release);
    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::UpdateReady);
    // Only the reset to 0 is reported when no size was announced.
    EXPECT_EQ(progress, (std::vector<int>{0}));
}

// ---- Bounds: servers that send too much or too slowly ------------------------------------------------

TEST_F(ReleaseCheckTest, EveryRequestHasADeadline) {
    const std::string release(5000, 'n');
    using std::chrono::milliseconds;
    struct SlowCase {
        const char* name;
        std::function<void()> serve;
        std::string lastLogged;
    };
    // The header block has no closing blank line, so the drip keeps the HEAD answer from ever
    // ending.
    const std::string slowHead = "HTTP/1.0 200 OK\r\nServer: slow\r\n";
    const std::vector<SlowCase> cases{
        {"HEAD answer one byte a while",
         [&] { server.onWrite("HEAD", kPath, LoopbackHttpServer::drip(slowHead, "X", milliseconds(100))); },
         "[]  => HTTPMethod HEAD failed"},
        {"signature file one byte a while",
         [&] {
             headAnswers({});
             server.onWrite("GET", std::string(kPath) + ".sig",
                            LoopbackHttpServer::drip("HTTP/1.0 200 OK\r\n\r\n", "p", milliseconds(100)));
         },
         "[] " + std::string(update::kRefusedLine) + ": signature file not received"},
        {"release one byte a while",
         [&] {
             headAnswers({});
             publish(release);
             server.onWrite("GET", kPath,
                            LoopbackHttpServer::drip("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n", "n",
                                                     milliseconds(100)));
         },
         "[]  => GET " + url},
    };
    for (const SlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.serve();
        ReleaseCheck& check = makeCheck();
        // All three deadlines are set to 1.5 s so each case ends quickly.
        check.limits.headDeadline = check.limits.signatureDeadline = check.limits.bodyDeadline = milliseconds(1500);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(check.check(url), ReleaseCheck::Outcome::NothingToInstall);
        const auto took = std::chrono::steady_clock::now() - start;
        // At least 1.4 s shows the check waited for the deadline and was not ended by some other
        // failure; under 20 s shows the deadline did end it.
        EXPECT_GE(took, milliseconds(1400));
        EXPECT_LT(took, std::chrono::seconds(20));
        ASSERT_GE(log.size(), 2u);
        // Only the start of the line is compared, since the rest may carry details of the failure.
        EXPECT_EQ(log[log.size() - 2].substr(0, c.lastLogged.size()), c.lastLogged);
        EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
    }
}

TEST_F(ReleaseCheckTest, BodiesAboveTheirLimitAreCutOff) {
    const std::string release(5000, 'n');
    headAnswers({});
    using std::chrono::milliseconds;
    struct BigCase {
        const char* name;
        std::function<void(ReleaseCheck&)> serve;
        std::string reason;
    };
    const std::vector<BigCase> cases{
        {"endless release without Content-Length",
         [&](ReleaseCheck&) {
             publish(release);
             server.onWrite("GET", kPath,
                            LoopbackHttpServer::drip("HTTP/1.0 200 OK\r\n\r\n", std::string(65536, 'n'), milliseconds(0)));
         },
         "release larger than the 5000 bytes of its manifest"},
        {"Content-Length above the manifest's size",
         [&](ReleaseCheck&) {
             publish(release);
             // An announced size above the manifest's is refused with the same reason.
             server.on("GET", kPath, httpAnswer(200, "OK", {"Content-Length: 2000000000"}, release));
         },
         "release larger than the 5000 bytes of its manifest"},
        {"manifest above the release limit",
         [&](ReleaseCheck& check) {
             // The manifest's 5000 bytes are above the lowered limit of 4096.
             check.limits.maxReleaseSize = 4096;
             publish(release);
         },
         "release of 5000 bytes, more than the 4096 allowed"},
        {"signature file above 1 KB",
         [&](ReleaseCheck&) {
             // A good signature file plus 1024 extra bytes goes past the 1024-byte limit.
             publish(release, key.signatureFile(release, "1.3.0") + std::string(1024, '#'));
         },
         "signature file larger than 1024 bytes"},
        {"endless signature file",
         [&](ReleaseCheck&) {
             server.onWrite("GET", std::string(kPath) + ".sig",
                            LoopbackHttpServer::drip("HTTP/1.0 200 OK\r\n\r\n", std::string(4096, 's'), milliseconds(0)));
         },
         "signature file larger than 1024 bytes"},
    };
    for (const BigCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        ReleaseCheck& check = makeCheck();
        c.serve(check);
        EXPECT_EQ(check.check(url), ReleaseCheck::Outcome::NothingToInstall);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "[] " + std::string(update::kRefusedLine) + ": " + c.reason);
        EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
    }
    // The default limits of the program.
    const ReleaseCheck::Limits defaults;
    // The default release limit is 256 MiB.
    EXPECT_EQ(defaults.maxReleaseSize, 256u * 1024 * 1024);
    EXPECT_EQ(defaults.maxSignatureSize, 1024u);
    EXPECT_EQ(defaults.headDeadline, std::chrono::seconds(30));
    EXPECT_EQ(defaults.bodyDeadline, std::chrono::minutes(10));
}

TEST_F(ReleaseCheckTest, AnExceptionInACallbackEndsTheTransferAndIsLogged) {
    const std::string release(5000, 'n');
    headAnswers({"Content-Length: 5000"});
    publish(release);
    ReleaseCheck check(programPath, key.publicKey(),
                       {[this](const std::string& m) { log.push_back("[] " + m); },
                        [this](const std::string& m) { log.push_back(m); },
                        [](int p) {
                            // The reset to 0 passes, and the first real progress report throws.
                            if (p > 0) throw std::runtime_error("progress bar gone");
                        },
                        {}});
    check.ownVersion = kOwnVersion;
    // The exception does not leave check: it is logged as an error, and the partial update file is
    // removed.
    EXPECT_EQ(check.check(url), ReleaseCheck::Outcome::NothingToInstall);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "[]  => ERROR, progress bar gone");
    EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
}

TEST(HttpClient, ExceptionsOfCallbacksComeOutOfTheCallNotThroughLibcurl) {
    LoopbackHttpServer server;
    server.on("GET", "/x", httpAnswer(200, "OK", {"Content-Length: 5"}, "hello"));
    update::HttpClient http;
    // The status callback throws on the first read count.
    http.OnStatus = [](update::SocketReason reason, const std::string&) {
        if (reason == update::SocketReason::ReadCount) throw std::logic_error("from the status callback");
    };
    EXPECT_THROW(
        {
            try {
                // The exception comes out of HTTPMethod with its own type and message.
                http.HTTPMethod("GET", server.url("/x"));
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "from the status callback");
                throw;
            }
        },
        std::logic_error);
    // The client stays usable.
    http.OnStatus = nullptr;
    // An Error thrown by the body sink also comes out of the call.
    http.BodySink = [](std::string_view) -> bool { throw Error("from the sink"); };
    EXPECT_THROW(http.HTTPMethod("GET", server.url("/x")), Error);
    http.BodySink = nullptr;
    EXPECT_TRUE(http.HTTPMethod("GET", server.url("/x")));
    // After both exceptions, the same client still fetches the whole body into Document.
    EXPECT_EQ(http.Document, "hello");
}

// ---- Files beside the program: links, other instances, a full disk ------------------------------------

TEST_F(ReleaseCheckTest, APlantedLinkAtTheUpdateFileIsNeverWrittenThrough) {
    const std::string release(5000, 'n');
    const std::string victim = dir.file("victim");
    writeFile(victim, "precious");
    // The update path is a symbolic link to another file before the check starts.
    fs::create_symlink(victim, updatePath);
    headAnswers({});
    publish(release);
    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::UpdateReady);
    // The link's target keeps its content, and a regular file stands in the link's place.
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(updatePath));
    EXPECT_EQ(readFile(updatePath), release);
}

TEST_F(ReleaseCheckTest, ASecondCheckWhileOneRunsLogsAndDoesNothing) {
    const std::string release(5000, 'n');
    // The first check's HEAD answer takes a second and a half.
    server.onWrite("HEAD", kPath, [](const std::function<bool(const std::string&)>& send) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        send("HTTP/1.0 200 OK\r\n\r\n");
    });
    publish(release);
    std::vector<std::string> firstLog;
    ReleaseCheck first(programPath, key.publicKey(), {[&](const std::string& m) { firstLog.push_back(m); }, {}, {}, {}});
    first.ownVersion = kOwnVersion;
    // Polling the server's request list ensures the first check has started, and so holds the
    // lock, before the second one runs.
    std::thread running([&] { EXPECT_EQ(first.check(url), ReleaseCheck::Outcome::UpdateReady); });
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    EXPECT_EQ(runCheck(), ReleaseCheck::Outcome::NothingToInstall);
    EXPECT_EQ(log, (std::vector<std::string>{"[]  => Update sedang diproses oleh program lain (" + lockPath + ")",
                                             "Auto Exit"}));
    running.join();
    // HEAD, signature and release requests, all from the first check.
    EXPECT_EQ(server.requests().size(), 3u) << "the second check asked nothing";
    EXPECT_EQ(readFile(updatePath), release);
    // The first check is still alive after UpdateReady, so its lock stays for the replacement
    // script.
    EXPECT_TRUE(fs::exists(lockPath));
}

TEST_F(ReleaseCheckTest, ALockLeftByAProgramThatEndedLongAgoIsTakenOver) {
    writeFile(lockPath, "release check of someone\n");
    headAnswers({"Content-Length: 1234"});
    ReleaseCheck& check = makeCheck();
    // The lock is made two minutes old against a limit of 60 s, so it counts as stale and is taken
    // over.
    check.limits.lockStaleSeconds = 60;
    fs::last_write_time(lockPath, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    EXPECT_EQ(check.check(url), ReleaseCheck::Outcome::NothingToInstall);
    EXPECT_EQ(log.back(), "Auto Exit");
    EXPECT_EQ(log[log.size() - 2], "[]  => Ukuran file sama, sudah pernah didownload");
    // The check that took it over gives it back when it ends with nothing to install.
    EXPECT_FALSE(fs::exists(lockPath));
}

// A tmpfs of 64 KB mounted on a folder for as long as it lives (root only).
class SmallDisk {
public:
    // Mounting needs root and the right to mount; m_mounted records success, so the destructor
    // unmounts only what was mounted.
    explicit SmallDisk(const std::string& folder) : m_folder(folder) {
        fs::create_directories(folder);
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk() {
        // MNT_DETACH unmounts lazily, so files still open in the folder do not make the unmount
        // fail.
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

TEST_F(ReleaseCheckTest, AFullDiskLeavesNoUpdateFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    SmallDisk disk(dir.file("small"));
    // A container without the right to mount leaves this test out; everywhere else a failure counts.
    if (!disk.mounted() && errno == EPERM) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
    const std::string program = dir.file("small/Kelta_Export_LUMO_KELTA.exe");
    writeFile(program, std::string(1234, 'p'));
    // A 200 KB release cannot fit on the 64 KB filesystem, so the write fails with ENOSPC.
    const std::string release(200 * 1024, 'n');
    headAnswers({});
    publish(release);
    ReleaseCheck check(program, key.publicKey(), events());
    check.ownVersion = kOwnVersion;
    EXPECT_EQ(check.check(url), ReleaseCheck::Outcome::NothingToInstall);
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log[log.size() - 2].find("[]  => ERROR, Cannot write file"), std::string::npos) << log[log.size() - 2];
    EXPECT_NE(log[log.size() - 2].find(std::strerror(ENOSPC)), std::string::npos) << log[log.size() - 2];
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.file("small"))) names.push_back(entry.path().filename().string());
    // Neither the update file nor the lock is left, only the program.
    EXPECT_EQ(names, (std::vector<std::string>{"Kelta_Export_LUMO_KELTA.exe"}));
}

// ---- The replacement script, run for real ------------------------------------------------------------

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // posix_spawn takes char* arguments; the strings in args outlive the call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno; any failure gives -1.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::seconds limit) {
    // Polls every 50 ms; the last test after the time is up still counts a condition that became
    // true at the deadline.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

TEST(ReleaseReplacement, ScriptEndsTheOldProgramSwapsTheFilesAndStartsTheNewOne) {
    TempDir dir;
    // A folder with a blank, a quote and placeholder text in its name, and a program name of this test
    // alone: the script ends every process of that name of this user.
    const fs::path folder = dir.path() / "it's a Maxxxxxxx zzzzzz folder";
    fs::create_directory(folder);
    const std::string name = "kelta-dummy-" + std::to_string(::getpid()) + ".exe";
    const std::string programPath = (folder / name).string();
    // A copy of sleep, run under a name unique to this test's process, stands for the running
    // program.
    fs::copy_file("/bin/sleep", programPath);
    const pid_t running = spawn({programPath, "60"});
    ASSERT_GT(running, 0);

    const std::string started = (dir.path() / "started").string();
    // The new release is a shell script that writes how it was invoked ($0) into the started file.
    const std::string release = "#!/bin/sh\necho \"$0\" > '" + started + "'\n";
    LoopbackHttpServer server;
    SigningKey key;
    const std::string path = "/download/kelta_export_lumo_kelta/Kelta_Export_LUMO_KELTA.exe";
    // Version 99.0 is newer than the program's default own version.
    const std::string sig = key.signatureFile(release, "99.0");
    server.on("HEAD", path, httpAnswer(200, "OK", {"Content-Length: " + std::to_string(release.size())}));
    server.on("GET", path, httpAnswer(200, "OK", {"Content-Length: " + std::to_string(release.size())}, release));
    server.on("GET", path + ".sig", httpAnswer(200, "OK", {"Content-Length: " + std::to_string(sig.size())}, sig));

    std::vector<std::string> log;
    ReleaseCheck check(programPath, key.publicKey(), {[&](const std::string& m) { log.push_back(m); }, {}, {}, {}});
    ASSERT_EQ(check.check(server.url(path)), ReleaseCheck::Outcome::UpdateReady) << ::testing::PrintToString(log);
    const std::string updatePath = (folder / ("kelta-dummy-" + std::to_string(::getpid()) + ".new")).string();
    const std::string lockPath = (folder / ("kelta-dummy-" + std::to_string(::getpid()) + ".lock")).string();
    EXPECT_EQ(check.FNewFileName, updatePath);

    // Fills the shell template with the program and update paths and starts it; the script is
    // written into the program's folder.
    const std::string script =
        check.startReplacement(update::fillShellScript(update::shellScriptTemplate(), programPath, updatePath));
    EXPECT_EQ(script, (folder / "SelfDelete.sh").string());

    // While the script waits, a check of another instance finds the lock and leaves the update file.
    std::vector<std::string> otherLog;
    ReleaseCheck other(programPath, key.publicKey(), {[&](const std::string& m) { otherLog.push_back(m); }, {}, {}, {}});
    EXPECT_EQ(other.check(server.url(path)), ReleaseCheck::Outcome::NothingToInstall);
    EXPECT_EQ(otherLog, (std::vector<std::string>{" => Update sedang diproses oleh program lain (" + lockPath + ")"}));
    // The update file is still there for the waiting script.
    EXPECT_EQ(readFile(updatePath), release);

    // The old program is ended by the script (after its wait of about two seconds).
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(running, &status, WNOHANG) == running; }, std::chrono::seconds(20)));
    // The script ends the old program with SIGKILL.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // The started file shows that the new program ran, and the missing script shows that the
    // script deleted itself.
    ASSERT_TRUE(waitFor([&] { return fs::exists(started) && !fs::exists(script); }, std::chrono::seconds(20)));
    // The new program was started from the old program's path.
    EXPECT_EQ(readFile(started), programPath + "\n");
    EXPECT_EQ(readFile(programPath), release);
    EXPECT_FALSE(fs::exists(updatePath));
    EXPECT_FALSE(fs::exists(lockPath));
    // A folder holding one entry means the update file, lock and script are all gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1) << "only the program is left";
}

TEST(ReleaseReplacement, WithoutTheUpdateFileTheScriptKeepsTheOldProgram) {
    TempDir dir;
    const std::string programPath = dir.file("kelta-keep-" + std::to_string(::getpid()));
    const std::string started = dir.file("started");
    writeFile(programPath, "#!/bin/sh\necho old > '" + started + "'\n");
    // owner_all makes the program executable, so the script can start it.
    fs::permissions(programPath, fs::perms::owner_all);
    const std::string updatePath = programPath + ".new";  // never there
    // The lock is written by hand, as a check would leave it, so the script's removal of it can be
    // seen.
    writeFile(update::lockPathFor(programPath), "lock\n");
    update::startReplacement(update::fillShellScript(update::shellScriptTemplate(), programPath, updatePath), programPath);
    ASSERT_TRUE(waitFor([&] { return fs::exists(started) && !fs::exists(dir.file("SelfDelete.sh")); },
                        std::chrono::seconds(20)));
    EXPECT_EQ(readFile(started), "old\n") << "the old program stays and is started";
    EXPECT_FALSE(fs::exists(update::lockPathFor(programPath)));
}

// ---- The publisher's script ----------------------------------------------------------------------------

TEST(SignRelease, ScriptWritesASignatureFileTheCheckAccepts) {
    TempDir dir;
    const std::string script = std::string(KELTA_SOURCE_DIR) + "/scripts/sign-release";
    const std::string release = dir.file("Kelta_Export_LUMO_KELTA.exe");
    writeFile(release, std::string(3000, 'r'));
    const std::string out = dir.file("out.txt");
    // Runs the publisher's script through the shell with output and errors caught in one file, and
    // returns the exit code and that text.
    auto run = [&](const std::string& args) {
        const int rc = std::system((script + " " + args + " >'" + out + "' 2>&1").c_str());
        return std::make_pair(rc, readFile(out));
    };
    const auto [keygenRc, publicKeyText] = run("keygen '" + dir.file("secret.key") + "'");
    ASSERT_EQ(keygenRc, 0) << publicKeyText;
    // The secret key must be readable and writable by its owner alone.
    EXPECT_EQ(fs::status(dir.file("secret.key")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::string publicKey(32, '\0');
    std::size_t length = 0;
    // keygen prints the public key as standard base64; the trailing newline is skipped as an
    // ignored character, and the key must decode to 32 bytes.
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(publicKey.data()), publicKey.size(), publicKeyText.data(),
                                publicKeyText.size(), "\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    ASSERT_EQ(length, 32u);

    const auto [signRc, signOut] =
        run("sign '" + dir.file("secret.key") + "' '" + release + "' --version 2.0.1 --platform windows-x86_64");
    ASSERT_EQ(signRc, 0) << signOut;
    std::string error;
    // The program's own reader must verify the script's signature file with the script's public
    // key.
    const auto manifest = update::readSignatureFile(readFile(release + ".sig"), publicKey, &error);
    ASSERT_TRUE(manifest) << error;
    // The product is the release file's name without ".exe".
    EXPECT_EQ(manifest->product, "Kelta_Export_LUMO_KELTA");
    EXPECT_EQ(manifest->platform, "windows-x86_64");
    EXPECT_EQ(manifest->version, "2.0.1");
    EXPECT_EQ(manifest->size, 3000u);
    EXPECT_EQ(update::sha256OfFile(release), manifest->sha256);
    // The signature file fits the check's default limit of 1024 bytes.
    EXPECT_LE(readFile(release + ".sig").size(), 1024u);

    // The script refuses what the program would refuse.
    EXPECT_NE(run("sign '" + dir.file("secret.key") + "' '" + release + "' --version 2.x --platform windows-x86_64").first, 0);
    writeFile(release, std::string(3001, 'r'));
    // After the release grows to 3001 bytes, verify with the first line of the public key text
    // must fail and name both sizes.
    const auto [verifyRc, verifyOut] = run("verify '" + publicKeyText.substr(0, publicKeyText.find('\n')) + "' '" + release + "'");
    EXPECT_NE(verifyRc, 0);
    EXPECT_NE(verifyOut.find("size is '3000', not '3001'"), std::string::npos) << verifyOut;
}

}  // namespace
}  // namespace kelta::test

// kelta-export as scripts use it: a real process on a demo database, its exit codes, its output
// lines and the files it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "firebird_fixture.h"

namespace {

using kelta::test::readFile;
using kelta::test::writeFile;

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class KeltaExportCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new kelta::test::TempDir();
        s_db = s_dir->file("demo.fdb");
        const std::string cmd = std::string(KELTA_SOURCE_DIR) + "/scripts/make-demo-db '" + s_db + "' 600 >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    // Runs kelta-export with the arguments (each already shell-quoted where needed) and environment.
    CliRun run(const std::string& args, const std::string& env = "") {
        const std::string outFile = out.file("stdout"), errFile = out.file("stderr");
        const std::string cmd = "env -u KELTA_PASSWORD " + env + " '" + std::string(KELTA_EXPORT_PATH) + "' " + args +
                                " >'" + outFile + "' 2>'" + errFile + "' </dev/null";
        int status = std::system(cmd.c_str());
        CliRun r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(outFile);
        r.err = readFile(errFile);
        std::filesystem::remove(outFile);
        std::filesystem::remove(errFile);
        return r;
    }

    // Connection and folder through a settings file, as an administrator would prepare it. An empty
    // value in the file keeps the design value ("localhost"): the embedded engine needs --server ''.
    std::string settingsFile(const std::string& extra = "") {
        const std::string path = out.file("settings.ini");
        writeFile(path, "[general]\r\nlbldb=" + s_db + "\r\nlbldll=libfbclient.so.2\r\nlbldirektori=" +
                            out.file("ORDER") + "\r\n" + extra);
        return path;
    }

    static kelta::test::TempDir* s_dir;
    static std::string s_db;
    kelta::test::TempDir out;
};
kelta::test::TempDir* KeltaExportCli::s_dir = nullptr;
std::string KeltaExportCli::s_db;

std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

TEST_F(KeltaExportCli, ExportsARangeAndPrintsThePath) {
    CliRun r = run("--server '' --settings '" + settingsFile() + "' --from 2026-03-01 --to 2026-03-31");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");  // not a terminal: no progress bar
    ASSERT_EQ(lineCount(r.out), 1u) << r.out;
    const std::string path = r.out.substr(0, r.out.size() - 1);
    EXPECT_TRUE(path.starts_with(out.file("ORDER/LUMO-GORMELA-PENJUALAN-2026-03-01 to 2026-03-31-"))) << path;
    const std::string text = readFile(path);
    EXPECT_TRUE(text.starts_with("DISTID|DISTNAME|SALESMAN|SALESMANNAME|INVNUMBER|INVDATE|OUTLET|OUTLETNAME|"
                                 "OUTLETADDRESS|NOMOR|SKUCODE|PRODUCTNAME|TOTALQUANTITYPCS|PRICECASE|UNIT|UNITPRICE|"
                                 "GROSS|DISCOUNT|TAX|NETTPPN|TOTALHEADER|IS_PROMO|TOPDAY\r\n"));
    EXPECT_GT(lineCount(text), 20u);
}

TEST_F(KeltaExportCli, OptionsOverrideTheSettingsFileAndFiltersNarrowTheRows) {
    const std::string settings = settingsFile("lblseparate=;\r\nlblport=abc\r\n");
    // The port of the file is bad; the option mends it. The folder and separator come from options.
    CliRun all = run("--server '' --settings '" + settings + "' --port 3050 --separator '##' --dir '" + out.file("all") +
                  "' --from 2026-03-01 --to 2026-03-01");
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.out, out.file("all/LUMO-GORMELA-PENJUALAN-2026-03-01.csv") + "\n");
    const std::string allText = readFile(out.file("all/LUMO-GORMELA-PENJUALAN-2026-03-01.csv"));
    EXPECT_TRUE(allText.starts_with("DISTID##DISTNAME##")) << allText.substr(0, 40);

    CliRun one = run("--server '' --settings '" + settings + "' --port 3050 --salesman 1 --dir '" + out.file("one") +
                     "' --from 2026-03-01 --to 2026-03-31");
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const std::string oneText = readFile(one.out.substr(0, one.out.size() - 1));
    std::size_t lines = 0;
    for (std::size_t at = oneText.find("\r\n") + 2; at < oneText.size(); at = oneText.find("\r\n", at) + 2, ++lines) {
        // Third field: distributor code, "-", the salesman's FIRSTNAME (S001 for SALESMANID 1).
        const std::size_t second = oneText.find(';', oneText.find(';', at) + 1);
        EXPECT_EQ(oneText.substr(second + 1, 11), "GMR01-S001;") << oneText.substr(at, 80);
    }
    EXPECT_GT(lines, 0u);
}

TEST_F(KeltaExportCli, NothingToExportExitsThreeAndWritesNothing) {
    CliRun r = run("--server '' --settings '" + settingsFile() + "' --from 2026-03-05 --to 2026-03-04");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Tidak ada data\n");
    EXPECT_FALSE(std::filesystem::exists(out.file("ORDER")));
}

TEST_F(KeltaExportCli, FailuresPrintTheProgramsMessageAndExitOne) {
    struct Case {
        std::string args;
        std::string err;
    } cases[] = {
        {"--port abc", "'abc' is not a valid integer value\n"},
        {"--client-library libno-such.so", "Cannot load client library: libno-such.so\n"},
        {"--dir ''", "Direktori tidak boleh kosong.\n"},  // the error box adds the full stop
        {"--invoice \"x' OR '1'='1\"", "Tidak ada data\n"},  // one quoted literal: matches nothing
    };
    for (const auto& c : cases) {
        CliRun r = run("--server '' --settings '" + settingsFile() + "' " + c.args + " --from 2026-03-01 --to 2026-03-31");
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(r.exitCode, c.err == "Tidak ada data\n" ? 3 : 1) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST_F(KeltaExportCli, UsageErrorsExitTwo) {
    for (const char* args : {"", "--from 2026-03-01", "--from 2026-02-30 --to 2026-03-01", "--from 2026-3-1 --to x",
                             "--from 2026-03-01 --to 2026-03-02 --password secret", "--bogus 1", "--dir"}) {
        CliRun r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_NE(r.err.find("usage: kelta-export"), std::string::npos) << args;
        EXPECT_EQ(r.out, "") << args;
    }
}

TEST_F(KeltaExportCli, OverTcpThePasswordComesFromTheEnvironmentOrTheSettingsFile) {
    KELTA_REQUIRE_TEST_SERVER(server);
    const std::string settings = out.file("tcp.ini");
    writeFile(settings, "[general]\nlblserver=" + server.host + "\nlblport=" + server.port + "\nlbluser=" +
                            server.user + "\nlblpassw=wrong\nlbldb=" + s_db + "\nlbldll=libfbclient.so.2\n" +
                            "lbldirektori=" + out.file("tcp") + "\n");
    const std::string args = "--settings '" + settings + "' --from 2026-03-01 --to 2026-03-31";
    CliRun refused = run(args);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("password"), std::string::npos) << refused.err;

    CliRun ok = run(args, "KELTA_PASSWORD='" + server.password + "'");
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_TRUE(std::filesystem::exists(ok.out.substr(0, ok.out.size() - 1)));
}

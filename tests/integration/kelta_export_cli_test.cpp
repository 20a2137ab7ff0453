// kelta-export as scripts use it: a real process on a demo database, its exit codes, its output
// lines and the files it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
    CliRun run(const std::string& args, const std::string& env = "", const std::string& program = KELTA_EXPORT_PATH) {
        const std::string outFile = out.file("stdout"), errFile = out.file("stderr");
        const std::string cmd = "env -u KELTA_PASSWORD " + env + " '" + program + "' " + args +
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

// The first output line: the sales detail file (the product master workbook follows).
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

TEST_F(KeltaExportCli, ExportsARangeAndPrintsThePath) {
    CliRun r = run("--server '' --settings '" + settingsFile() + "' --from 2026-03-01 --to 2026-03-31");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");  // not a terminal: no progress bar
    ASSERT_EQ(lineCount(r.out), 2u) << r.out;
    const std::string path = firstLine(r.out);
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
    EXPECT_EQ(firstLine(all.out), out.file("all/LUMO-GORMELA-PENJUALAN-2026-03-01.csv"));
    EXPECT_EQ(lineCount(all.out), 2u) << all.out;
    const std::string allText = readFile(out.file("all/LUMO-GORMELA-PENJUALAN-2026-03-01.csv"));
    EXPECT_TRUE(allText.starts_with("DISTID##DISTNAME##")) << allText.substr(0, 40);

    CliRun one = run("--server '' --settings '" + settings + "' --port 3050 --salesman 1 --dir '" + out.file("one") +
                     "' --from 2026-03-01 --to 2026-03-31");
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const std::string oneText = readFile(firstLine(one.out));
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

TEST_F(KeltaExportCli, ReadsTheDesktopProgramsFileBesideItElseFromTheUserConfigFolder) {
    // A copy of kelta-export in a folder of its own, a settings file beside it and one in the per-user
    // config folder; each names another client library, which the failing connect reports.
    const std::string bin = out.file("bin"), program = bin + "/kelta-export";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(KELTA_EXPORT_PATH, program);
    writeFile(bin + "/Kelta_Export_LUMO_KELTA.ini", "[general]\r\nlbldll=libbeside-probe.so\r\n");
    std::filesystem::create_directories(out.file("config/kelta-exporter"));
    writeFile(out.file("config/kelta-exporter/Kelta_Export_LUMO_KELTA.ini"),
              "[general]\r\nlbldll=libper-user-probe.so\r\n");
    const std::string env = "XDG_CONFIG_HOME='" + out.file("config") + "'";
    const std::string args = "--server '' --from 2026-03-01 --to 2026-03-31";

    CliRun beside = run(args, env, program);
    EXPECT_EQ(beside.exitCode, 1);
    EXPECT_EQ(beside.err, "Cannot load client library: libbeside-probe.so\n");

    // Installed: the folder cannot be written (root writes anywhere, so it runs as nobody then).
    std::filesystem::permissions(bin, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                          std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                          std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    const std::string asUser = ::geteuid() == 0 ? " setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    CliRun installed = run(args, env + asUser, program);
    EXPECT_EQ(installed.exitCode, 1);
    EXPECT_EQ(installed.err, "Cannot load client library: libper-user-probe.so\n");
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

// A settings file that is not there is a mistake in the command: the run does not go on with the
// design values (another folder, another separator).
TEST_F(KeltaExportCli, ASettingsFileThatIsNotThereIsAUsageError) {
    const std::string missing = out.file("no-such.ini");
    CliRun r = run("--server '' --settings '" + missing + "' --database '" + s_db + "' --dir '" + out.file("ORDER") +
                   "' --from 2026-03-01 --to 2026-03-31");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.starts_with("kelta-export: --settings: the settings file does not exist: " + missing + "\n"))
        << r.err;
    EXPECT_EQ(r.out, "");
    std::filesystem::create_directories(out.file("folder.ini"));
    r = run("--settings '" + out.file("folder.ini") + "' --from 2026-03-01 --to 2026-03-31");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(out.file("folder.ini")), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out.file("ORDER")));
}

// The separator and the filters go to the file and the SQL in Windows-1252: a character it cannot
// hold, or a separator that would break the lines, is refused before anything is read or written.
TEST_F(KeltaExportCli, SeparatorsAndFiltersThatCannotBeWrittenAreRefused) {
    struct Case {
        std::string args;
        int exitCode;
        std::string err;
    } cases[] = {
        {"--separator '\n'", 2, "kelta-export: --separator: The separator must not hold a line break (CR or LF)"},
        {"--separator '|\r'", 2, "kelta-export: --separator: The separator must not hold a line break"},
        {"--separator '\xCE\xA9'", 2, "kelta-export: --separator: the character \"\xCE\xA9\" (U+03A9) has no place"},
        {"--invoice 'INV\xE2\x98\x83'", 2, "kelta-export: --invoice: the character \"\xE2\x98\x83\" (U+2603)"},
        {"--salesman '\xE9'", 2, "kelta-export: --salesman: the text is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        CliRun r = run("--server '' --settings '" + settingsFile() + "' " + c.args + " --from 2026-03-01 --to 2026-03-31");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
        EXPECT_TRUE(r.err.starts_with(c.err)) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
    // From the settings file: a failure (exit 1) that names the file.
    const std::string settings = settingsFile("lblseparate=\xCE\xA9\r\n");
    CliRun r = run("--server '' --settings '" + settings + "' --from 2026-03-01 --to 2026-03-31");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.starts_with("lblseparate in " + settings + ": the character")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out.file("ORDER")));

    // A UTF-8 letter of the code page arrives as its one byte.
    r = run("--server '' --settings '" + settingsFile() + "' --separator '\xC2\xA7' --from 2026-03-01 --to 2026-03-01");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(readFile(firstLine(r.out)).starts_with("DISTID\xA7" "DISTNAME\xA7"));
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
    EXPECT_TRUE(std::filesystem::exists(firstLine(ok.out)));
}

// The whole road on the small hand-made fixture: every byte of the file, with the lines in the
// server's order (unspecified) compared after sorting.
TEST(KeltaExportCliFixture, WritesTheHandComputedFile) {
    kelta::test::TempDir dir;
    const std::string db = dir.file("small.fdb");
    kelta::test::createDatabase(db, {std::string(KELTA_SOURCE_DIR) + "/scripts/sql/lumo-schema.sql",
                                     kelta::test::fixturePath("lumo_small.sql")});
    kelta::test::writeFile(dir.file("none.ini"), "");
    const std::string cmd = "env -u KELTA_PASSWORD '" + std::string(KELTA_EXPORT_PATH) + "' --settings '" +
                            dir.file("none.ini") + "' --server '' --database '" + db +
                            "' --client-library libfbclient.so.2 --dir '" + dir.file("out") +
                            "' --from 2017-03-01 --to 2017-03-31 > '" + dir.file("stdout") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string path = firstLine(readFile(dir.file("stdout")));
    const std::string text = readFile(path);

    const std::string header =
        "DISTID|DISTNAME|SALESMAN|SALESMANNAME|INVNUMBER|INVDATE|OUTLET|OUTLETNAME|OUTLETADDRESS|NOMOR|SKUCODE|"
        "PRODUCTNAME|TOTALQUANTITYPCS|PRICECASE|UNIT|UNITPRICE|GROSS|DISCOUNT|TAX|NETTPPN|TOTALHEADER|IS_PROMO|"
        "TOPDAY\r\n";
    ASSERT_TRUE(text.starts_with(header));
    std::vector<std::string> lines;
    for (std::size_t at = header.size(); at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "last line without CR LF";
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    std::sort(lines.begin(), lines.end());
    const std::string s12 = "GMR01|PT GORMELA NUSANTARA|GMR01-S12|BUDI|";
    const std::string s13 = "GMR01|PT GORMELA NUSANTARA|GMR01-S13|ANI|";
    const std::string maju = "|GMR01-C001|TOKO MAJU|JL MAWAR 1|";
    const std::string sepi = "|GMR01-C002|TOKO SEPI|JL MELATI 2|";
    std::vector<std::string> expected = {
        s12 + "INV-001|2017/03/01" + maju + "1|GMR01-A100|TEH BOTOL|10|0|PCS|100|1000|0|100|1100|1100|0|30",
        s12 + "INV-001|2017/03/01" + maju + "3|GMR01-B200|GELAS BONUS|2|0|NULL|0|0|0|0|0|1100|1|30",
        s13 + "INV-002|2017/03/31" + sepi + "1|GMR01-C300|SABUN MANDI|5|0|PCS|100|500|0|0|500|500|0|14",
        s12 + "INV-006|2017/03/15" + maju + "1|GMR01-G700|KOPI SUSU|4|0|SCT|250|1000|0|100|1100|777|0|30",
        s12 + "INV-006|2017/03/15" + maju + "2|GMR01-C300|SABUN MANDI|1|0|PCS|1000|1000|0|0|1000|777|0|30",
        s12 + "INV-006|2017/03/15" + maju + "3|GMR01-A100|TEH BOTOL|3|0|PCS|100|300|0|60|2760|2331|0|30",
        s12 + "RET-001|2017/03/20" + maju + "1|GMR01-F600|RETUR|-2|0|PCS|100|-200|0|-20|-220|220|2|0",
        s12 + "RET-001|2017/03/20" + maju + "2|GMR01-F600|RETUR!|-1|0|PCS|50|-50|0|0|-50|220|0|0",
        s12 + "RET-001|2017/03/20" + maju + "3|GMR01-A100|DISC MAR17|-1|0|PCS|100|-100|0|-10|-110|220|1|0",
        s12 + "RET-001|2017/03/20" + maju + "5|GMR01-A100|TEH BOTOL RETUR|-1|0|PCS|100|-100|0|0|-100|220|0|0",
        s13 + "RET-004|2017/03/05" + sepi + "1|GMR01-C300|SABUN MANDI|-1|0|PCS|100|-100|0|-10|-110|110|0|0",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

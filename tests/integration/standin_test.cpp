// The client-library stand-in (tests/standin), which the Windows tests under Wine connect through,
// must serve what a Firebird server serves: kelta-export writes the same bytes through it as
// through the embedded engine on the database its rows were captured from.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>

#include "db/connection.h"
#include "error.h"
#include "firebird_fixture.h"

namespace {

using kelta::test::readFile;

// The workbook's print line ("Tanggal Print " and the date and time of the export) with its digits
// as zeros: two exports a second apart differ there and nowhere else.
std::string withoutPrintTime(std::string file) {
    static const std::string marker = "Tanggal Print ";
    for (std::size_t at = file.find(marker); at != std::string::npos; at = file.find(marker, at + 1))
        for (std::size_t i = at + marker.size();
             i < file.size() && file[i] && std::strchr("0123456789/.-: ", file[i]); ++i)
            if (file[i] >= '0' && file[i] <= '9') file[i] = '0';
    return file;
}

class StandIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new kelta::test::TempDir();
        s_db = s_dir->file("rows.fdb");
        kelta::test::createDatabase(s_db,
                                    {std::string(KELTA_SOURCE_DIR) + "/scripts/sql/lumo-schema.sql",
                                     kelta::test::fixturePath("lumo_small.sql"),
                                     std::string(KELTA_SOURCE_DIR) + "/tests/standin/standin_extra.sql"});
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    struct Export {
        int exitCode = -1;
        std::string err;
        std::vector<std::string> files;  // contents, in the order written
    };

    // kelta-export into a folder of its own, through the client library `library` (the embedded
    // engine when it is libfbclient.so.2).
    Export run(const std::string& library, const std::string& args) {
        const std::string folder = out.file("run" + std::to_string(++m_runs));
        const bool standIn = library != "libfbclient.so.2";
        const std::string cmd = "KELTA_PASSWORD='" + std::string(KELTA_STANDIN_PASSWORD) + "' '" +
                                std::string(KELTA_EXPORT_PATH) + "' --settings '" + out.file("none.ini") +
                                "' --user SYSDBA --server " + (standIn ? "localhost" : "''") +
                                " --database '" + s_db + "' --client-library '" + library + "' --dir '" +
                                folder + "' " + args + " >'" + folder + ".out' 2>'" + folder +
                                ".err' </dev/null";
        const int status = std::system(cmd.c_str());
        Export e;
        e.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        e.err = readFile(folder + ".err");
        const std::string printed = readFile(folder + ".out");
        for (std::size_t at = 0, end; (end = printed.find('\n', at)) != std::string::npos; at = end + 1)
            e.files.push_back(readFile(printed.substr(at, end - at)));
        return e;
    }

    static kelta::test::TempDir* s_dir;
    static std::string s_db;
    kelta::test::TempDir out;
    int m_runs = 0;
};
kelta::test::TempDir* StandIn::s_dir = nullptr;
std::string StandIn::s_db;

}  // namespace

TEST_F(StandIn, ExportsTheSameBytesAsTheEmbeddedEngine) {
    // A month with the items sold, a year with every item, one day, and a range without rows.
    for (const char* args :
         {"--from 2017-03-01 --to 2017-03-31", "--from 2017-01-01 --to 2017-12-31 --all-items",
          "--from 2017-02-28 --to 2017-02-28", "--from 2017-03-02 --to 2017-03-04"}) {
        Export engine = run("libfbclient.so.2", args);
        Export standIn = run(KELTA_STANDIN_LIBRARY, args);
        EXPECT_EQ(standIn.exitCode, engine.exitCode) << args << ": " << standIn.err;
        EXPECT_EQ(standIn.err, engine.err) << args;
        ASSERT_EQ(standIn.files.size(), engine.files.size()) << args;
        for (std::size_t i = 0; i < engine.files.size(); ++i) {
            EXPECT_FALSE(engine.files[i].empty()) << args;
            EXPECT_TRUE(withoutPrintTime(standIn.files[i]) == withoutPrintTime(engine.files[i]))
                << args << ": file " << i << " differs";
        }
    }
}

TEST_F(StandIn, RefusesAWrongLoginAsAServerDoes) {
    for (const auto& [user, password] : {std::pair<std::string, std::string>{"SYSDBA", "wrong"},
                                         {"SYSDBA", ""},
                                         {"OPERATOR", KELTA_STANDIN_PASSWORD}}) {
        kelta::db::Connection c;
        kelta::db::copyConnectionFields(c.params, "any.fdb", user, password, "3050", "localhost",
                                        KELTA_STANDIN_LIBRARY);
        try {
            c.open();
            ADD_FAILURE() << user << "/" << password << " was accepted";
        } catch (const kelta::Error& e) {
            EXPECT_STREQ(
                e.what(),
                "Your user name and password are not defined. Ask your database administrator to set up a "
                "Firebird login.");
        }
        EXPECT_FALSE(c.isOpen());
    }
    kelta::db::Connection lower;
    kelta::db::copyConnectionFields(lower.params, "any.fdb", "sysdba", KELTA_STANDIN_PASSWORD, "3050",
                                    "localhost", KELTA_STANDIN_LIBRARY);
    lower.open();  // user names are not case-sensitive
    kelta::db::Query other(lower);
    other.sql = "select 1 from RDB$DATABASE";
    try {
        other.open();
        ADD_FAILURE() << "a query the stand-in does not know was served";
    } catch (const kelta::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Dynamic SQL Error\nThe client-library stand-in serves only the export queries");
    }
}

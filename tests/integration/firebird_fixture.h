// Test databases made with isql-fb, and the connection settings of the test servers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "../core/test_support.h"

namespace kelta::test {

inline std::string fixturePath(const std::string& name) { return std::string(KELTA_SOURCE_DIR) + "/tests/fixtures/" + name; }

// Creates a database at `path` with the embedded engine and runs the script files on it.
inline void createDatabase(const std::string& path, std::initializer_list<std::string> scripts) {
    std::string script = path + ".create.sql";
    {
        std::ofstream out(script);
        out << "SET SQL DIALECT 3;\nCREATE DATABASE '" << path << "' USER 'SYSDBA' PAGE_SIZE 8192;\n";
        for (const auto& s : scripts) out << "INPUT '" << s << "';\n";
        out << "COMMIT;\nQUIT;\n";
    }
    std::string cmd = "isql-fb -q -b -user SYSDBA -i '" + script + "' > '" + path + ".log' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "isql-fb failed, see " << path << ".log";
    // A server that runs under its own account must be able to open the file too.
    ::chmod(path.c_str(), 0666);
}

// Tests on a database with the column-type table (fixtures/column_types.sql), made once per suite.
class TypesDatabaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir();
        s_db = s_dir->file("types.fdb");
        createDatabase(s_db, {fixturePath("column_types.sql")});
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    static inline TempDir* s_dir = nullptr;
    static inline std::string s_db;
};

// The TCP server started by the test script, if any.
struct ServerSettings {
    std::string host;
    std::string port;
    std::string user;
    std::string password;
};

inline std::optional<ServerSettings> testServer() {
    const char* host = std::getenv("KELTA_TEST_SERVER");
    if (!host || !*host) return std::nullopt;
    auto env = [](const char* name, const char* fallback) {
        const char* v = std::getenv(name);
        return std::string(v && *v ? v : fallback);
    };
    return ServerSettings{host, env("KELTA_TEST_PORT", "3050"), env("KELTA_TEST_USER", "SYSDBA"),
                          env("KELTA_TEST_PASSWORD", "")};
}

// Skips the test when no server was started, unless the run demands one (as the test script does).
#define KELTA_REQUIRE_TEST_SERVER(var)                                                          \
    auto var##_opt = ::kelta::test::testServer();                                              \
    if (!var##_opt) {                                                                          \
        if (std::getenv("KELTA_TEST_SERVER_REQUIRED")) FAIL() << "KELTA_TEST_SERVER not set"; \
        GTEST_SKIP() << "no Firebird server (KELTA_TEST_SERVER)";                              \
    }                                                                                          \
    const ::kelta::test::ServerSettings& var = *var##_opt

}  // namespace kelta::test

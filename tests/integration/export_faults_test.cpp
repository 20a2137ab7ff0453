// The two writers and kelta-export under faults while writing: a full disk, a read-only folder, a
// folder in the target's place, a target locked by another program, and the Firebird server dying
// in the middle of the fetch. Each gives a message naming the file, no partial file, and the earlier
// file of that name as it was; kelta-export exits 1.
//
// A full disk and a read-only folder are a small tmpfs mounted for the test (as root), else a file
// size limit (RLIMIT_FSIZE) and a folder without write permission.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "db/connection.h"
#include "error.h"
#include "export/product_master.h"
#include "export/sales_detail.h"
#include "firebird_fixture.h"
#include "format/format_settings.h"
#include "platform/platform.h"
#include "query/filters.h"
#include "query/templates.h"

namespace kelta::test {
namespace {

namespace fs = std::filesystem;

// The demo database: made once per run by CTest (KELTA_FAULTS_TEST_DB), else here. 20000 lines over
// ten days: a day's sales detail is about half a megabyte.
constexpr const char* kDay = "2026-01-05";
const Date kDate{2026, 1, 5};

std::string demoDatabase(const TempDir& dir) {
    static TempDir* made = nullptr;
    std::string source;
    if (const char* given = std::getenv("KELTA_FAULTS_TEST_DB"); given && *given && fs::exists(given)) {
        source = given;
    } else {
        if (!made) {
            made = new TempDir();
            const std::string cmd = std::string(KELTA_SOURCE_DIR) + "/scripts/make-demo-db '" + made->file("demo.fdb") +
                                    "' 20000 10 >/dev/null";
            EXPECT_EQ(std::system(cmd.c_str()), 0);
        }
        source = made->file("demo.fdb");
    }
    // A copy of its own: the embedded engine of another test process may hold the original.
    const std::string copy = dir.file("demo.fdb");
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    return copy;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != ".filler") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An output folder that can fill up and turn read-only: a tmpfs where this process may mount one.
class FaultFolder {
public:
    explicit FaultFolder(const TempDir& dir) : m_path(dir.file("ORDER")) {
        fs::create_directories(m_path);
        m_mounted = ::geteuid() == 0 && ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m") == 0;
    }
    ~FaultFolder() {
        if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
        else ::chmod(m_path.c_str(), 0755);
        restoreLimit();
    }
    FaultFolder(const FaultFolder&) = delete;
    FaultFolder& operator=(const FaultFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    bool mounted() const { return m_mounted; }

    // Leaves about `bytes` free: a filler file on the tmpfs, else a limit on the size of any file
    // this process (and the processes it starts) writes. Returns the shell prefix that sets the
    // same limit for a child process ("" on the tmpfs).
    std::string leaveFree(std::uint64_t bytes) {
        if (m_mounted) {
            struct statvfs st{};
            ::statvfs(m_path.c_str(), &st);
            const std::uint64_t available = std::uint64_t{st.f_bavail} * st.f_frsize;
            const int fd = ::open(file(".filler").c_str(), O_WRONLY | O_CREAT, 0600);
            EXPECT_GE(fd, 0);
            EXPECT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(available - bytes)), 0);
            ::close(fd);
            return {};
        }
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_oldLimit);
        struct rlimit limit = m_oldLimit;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        m_limited = true;
        return "trap '' XFSZ; ulimit -f " + std::to_string(bytes / 512) + "; ";
    }
    void restoreLimit() {
        if (m_limited) ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
        m_limited = false;
    }

    // False when the folder cannot be made read-only for this process (root without a tmpfs).
    bool makeReadOnly() {
        if (m_mounted) return ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16m") == 0;
        if (::geteuid() == 0) return false;
        return ::chmod(m_path.c_str(), 0555) == 0;
    }

private:
    std::string m_path;
    bool m_mounted = false;
    bool m_limited = false;
    struct rlimit m_oldLimit{};
};

// Another process that holds a lock on files, as an office program does on the documents it has
// open: a POSIX record lock (fcntl) or a BSD lock (flock).
class LockingProcess {
public:
    LockingProcess(const std::vector<std::string>& files, bool flockStyle) {
        int ready[2], release[2];
        EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(release, O_CLOEXEC), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);  // so that the parent's close reads as the end
            for (const std::string& f : files) {
                const int fd = ::open(f.c_str(), O_RDWR | O_CREAT, 0644);
                struct flock lock{};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                if (fd < 0 || (flockStyle ? ::flock(fd, LOCK_EX) : ::fcntl(fd, F_SETLK, &lock)) != 0) ::_exit(1);
            }
            char c = 0;
            (void)!::write(ready[1], &c, 1);
            (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1) << "the locking process failed";
        ::close(ready[0]);
    }
    ~LockingProcess() {
        ::close(m_release);
        ::waitpid(m_pid, nullptr, 0);
    }
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;

private:
    pid_t m_pid = -1;
    int m_release = -1;
};

// The names the workbook may get while a test runs: one per second from now on.
std::vector<std::string> masterNamesFromNow(int seconds) {
    const format::FormatSettings process = format::processFormatSettings(format::regionalFormatSettings());
    const format::FormatSettings system = format::systemDefaultFormatSettings();
    std::vector<std::string> names;
    for (int k = 0; k < seconds; ++k) {
        std::tm tm{};
        platform::localTime(std::time(nullptr) + k, tm);
        names.push_back(exporter::productMasterFileName(Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday},
                                                        TimeOfDay{tm.tm_hour, tm.tm_min, tm.tm_sec, 0}, process,
                                                        system));
    }
    return names;
}

enum class Fault { DiskFull, ReadOnlyFolder, FolderInPlace, LockedFcntl, LockedFlock };

const char* nameOf(Fault fault) {
    switch (fault) {
        case Fault::DiskFull: return "disk full";
        case Fault::ReadOnlyFolder: return "read-only folder";
        case Fault::FolderInPlace: return "folder in place of the target";
        case Fault::LockedFcntl: return "target locked (fcntl)";
        case Fault::LockedFlock: return "target locked (flock)";
    }
    return "?";
}

constexpr Fault kFaults[] = {Fault::DiskFull, Fault::ReadOnlyFolder, Fault::FolderInPlace, Fault::LockedFcntl,
                             Fault::LockedFlock};

// The reasons a fault may give, by how the test could bring it about.
bool expectedReason(Fault fault, const std::string& reason) {
    switch (fault) {
        case Fault::DiskFull: return reason == "No space left on device" || reason == "File too large";
        case Fault::ReadOnlyFolder: return reason == "Read-only file system" || reason == "Permission denied";
        case Fault::FolderInPlace: return reason == "Is a directory";
        case Fault::LockedFcntl: return reason.starts_with("File is locked by another program (process ");
        case Fault::LockedFlock: return reason == "File is locked by another program";
    }
    return false;
}

// Sets a fault up for the targets in `folder` (each with an earlier file, but for a folder in its
// place) and checks afterwards that they are untouched and that nothing else was left.
class ArrangedFault {
public:
    ArrangedFault(Fault fault, FaultFolder& folder, const std::vector<std::string>& targets, std::uint64_t freeBytes)
        : m_fault(fault), m_folder(folder), m_targets(targets) {
        for (const std::string& t : targets) {
            if (fault == Fault::FolderInPlace) {
                fs::create_directories(folder.file(t));
                writeFile(folder.file(t) + "/inside", "kept");
            } else {
                writeFile(folder.file(t), "earlier " + t + "\r\n");
            }
        }
        m_before = namesIn(folder.path());
        std::vector<std::string> paths;
        for (const std::string& t : targets) paths.push_back(folder.file(t));
        switch (fault) {
            case Fault::DiskFull: m_shellPrefix = folder.leaveFree(freeBytes); break;
            case Fault::ReadOnlyFolder: m_possible = folder.makeReadOnly(); break;
            case Fault::LockedFcntl:
            case Fault::LockedFlock:
                m_locker = std::make_unique<LockingProcess>(paths, fault == Fault::LockedFlock);
                break;
            case Fault::FolderInPlace: break;
        }
    }

    bool possible() const { return m_possible; }
    const std::string& shellPrefix() const { return m_shellPrefix; }

    // The message names one of the targets and gives the reason of the fault.
    void expectMessage(const std::string& message) const {
        bool named = false;
        for (const std::string& t : m_targets) {
            const std::string prefix = m_folder.file(t) + ": ";
            if (message.starts_with(prefix)) {
                named = true;
                EXPECT_TRUE(expectedReason(m_fault, message.substr(prefix.size()))) << message;
            }
        }
        EXPECT_TRUE(named) << message;
    }

    void expectUntouched(const std::vector<std::string>& alsoAllowed = {}) {
        m_folder.restoreLimit();
        m_locker.reset();
        std::vector<std::string> now = namesIn(m_folder.path());
        std::vector<std::string> expected = m_before;
        for (const std::string& name : alsoAllowed) expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(now, expected);  // no partial file, nothing new
        for (const std::string& t : m_targets) {
            if (m_fault == Fault::FolderInPlace)
                EXPECT_EQ(readFile(m_folder.file(t) + "/inside"), "kept");
            else
                EXPECT_EQ(readFile(m_folder.file(t)), "earlier " + t + "\r\n");
        }
    }

private:
    Fault m_fault;
    FaultFolder& m_folder;
    std::vector<std::string> m_targets;
    std::vector<std::string> m_before;
    std::string m_shellPrefix;
    bool m_possible = true;
    std::unique_ptr<LockingProcess> m_locker;
};

// ---- The two writers, called as the window calls them --------------------------------------------

class WriterFaults : public ::testing::Test {
protected:
    void SetUp() override {
        db::copyConnectionFields(connection.params, demoDatabase(dir), "SYSDBA", "", "3050", "", "libfbclient.so.2");
        connection.open();
        sales.sql = query::ApplyFilters(query::joinLines(query::sql_penjualan_detail()), kDate, kDate, "", "",
                                        process, system);
        sales.open();
        ASSERT_GT(sales.recordCount(), 1000u);
        master.itemsSoldOnly = false;
        master.today = kDate;
        master.now = TimeOfDay{14, 7, 9, 0};
        tblmaster.sql = exporter::productMasterQuerySql(master, process, system);
        tblmaster.open();
    }

    std::string writeSales(const std::string& folder) {
        exporter::SalesDetailRequest request{folder, "|", kDate, kDate, TimeOfDay{14, 7, 9, 0}};
        return exporter::writeSalesDetail(sales, request, process, system);
    }
    std::string writeMaster(const std::string& folder) {
        master.folder = folder;
        return exporter::writeProductMaster(tblmaster, master, process, system);
    }

    TempDir dir;
    format::FormatSettings process = format::processFormatSettings(format::FormatSettings{});
    format::FormatSettings system = format::FormatSettings{};
    db::Connection connection;
    db::Query sales{connection};
    db::Query tblmaster{connection};
    exporter::ProductMasterRequest master;
};

TEST_F(WriterFaults, EachFaultLeavesTheEarlierFileAndNoPartOfTheNewOne) {
    struct Writer {
        const char* name;
        std::function<std::string(const std::string&)> write;
    } writers[] = {{"sales detail", [this](const std::string& f) { return writeSales(f); }},
                   {"product master", [this](const std::string& f) { return writeMaster(f); }}};
    for (const Writer& writer : writers) {
        // The sizes of the files written without a fault: the full disk leaves room for a quarter.
        TempDir plain;
        const std::string written = writer.write(plain.path().string());
        const std::string target = fs::path(written).filename().string();
        const std::uint64_t size = fs::file_size(written);
        ASSERT_GT(size, 100000u) << written;

        for (Fault fault : kFaults) {
            SCOPED_TRACE(std::string(writer.name) + ", " + nameOf(fault));
            TempDir faultDir;
            FaultFolder folder(faultDir);
            ArrangedFault arranged(fault, folder, {target}, size / 4);
            if (!arranged.possible()) continue;
            std::string message = "(no error)";
            try {
                writer.write(folder.path());
            } catch (const Error& e) {
                message = e.what();
            }
            arranged.expectMessage(message);
            arranged.expectUntouched();
        }
    }
}

// ---- kelta-export --------------------------------------------------------------------------------

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs kelta-export on the day kDay. `shellPrefix` goes before the command (a file size limit),
// `env` sets variables for it.
CliRun runExport(const TempDir& dir, const std::string& shellPrefix, const std::string& connection,
                 const std::string& folder, const std::string& env = "") {
    writeFile(dir.file("empty.ini"), "");
    const std::string cmd = shellPrefix + "env -u KELTA_PASSWORD " + env + " '" + std::string(KELTA_EXPORT_PATH) +
                            "' --settings '" + dir.file("empty.ini") + "' " + connection +
                            " --client-library libfbclient.so.2 --dir '" + folder + "' --from " + kDay + " --to " +
                            kDay + " --all-items >'" + dir.file("stdout") + "' 2>'" + dir.file("stderr") + "' </dev/null";
    const int status = std::system(cmd.c_str());
    CliRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(dir.file("stdout"));
    r.err = readFile(dir.file("stderr"));
    return r;
}

// The message kelta-export printed, without the full stop that the error box rule adds.
std::string messageOf(const CliRun& r) {
    std::string line = r.err.substr(0, r.err.find('\n'));
    if (line.ends_with('.')) line.pop_back();
    return line;
}

std::string embedded(const std::string& database) { return "--server '' --database '" + database + "'"; }

constexpr const char* kSalesName = "LUMO-GORMELA-PENJUALAN-2026-01-05.csv";

TEST(KeltaExportFaults, TheSalesDetailFailsAndNothingIsReplaced) {
    TempDir dir;
    const std::string database = demoDatabase(dir);
    TempDir plain;
    const CliRun ok = runExport(dir, "", embedded(database), plain.path().string());
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    const std::uint64_t size = fs::file_size(plain.file(kSalesName));

    for (Fault fault : kFaults) {
        SCOPED_TRACE(nameOf(fault));
        TempDir faultDir;
        FaultFolder folder(faultDir);
        ArrangedFault arranged(fault, folder, {kSalesName}, size / 4);
        if (!arranged.possible()) continue;
        const CliRun r = runExport(dir, arranged.shellPrefix(), embedded(database), folder.path());
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, "");
        arranged.expectMessage(messageOf(r));
        arranged.expectUntouched();
    }
}

// The sales detail is written; the workbook after it fails. The workbook's name holds the time of
// the export, so every name of the next half minute is arranged.
TEST(KeltaExportFaults, TheWorkbookFailsAfterTheSalesDetailWasWritten) {
    TempDir dir;
    const std::string database = demoDatabase(dir);
    TempDir plain;
    const CliRun ok = runExport(dir, "", embedded(database), plain.path().string());
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    const std::uint64_t salesSize = fs::file_size(plain.file(kSalesName));
    const std::string workbook = ok.out.substr(ok.out.find('\n') + 1, ok.out.size() - ok.out.find('\n') - 2);
    const std::uint64_t workbookSize = fs::file_size(workbook);
    ASSERT_GT(workbookSize, salesSize / 2);

    for (Fault fault : {Fault::DiskFull, Fault::FolderInPlace, Fault::LockedFcntl, Fault::LockedFlock}) {
        SCOPED_TRACE(nameOf(fault));
        TempDir faultDir;
        FaultFolder folder(faultDir);
        if (fault == Fault::DiskFull && !folder.mounted()) continue;  // a size limit meets the larger file first
        const std::vector<std::string> names = masterNamesFromNow(30);
        // Room for the sales detail (the staged file and the rename) and a quarter of the workbook.
        ArrangedFault arranged(fault, folder, names, salesSize + workbookSize / 4 + 65536);
        const CliRun r = runExport(dir, arranged.shellPrefix(), embedded(database), folder.path());
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, folder.file(kSalesName) + "\n");  // the sales detail is kept
        arranged.expectMessage(messageOf(r));
        arranged.expectUntouched({kSalesName});
        EXPECT_EQ(fs::file_size(folder.file(kSalesName)), salesSize);
    }
}

// Each file is forced to disk with its folder before it is renamed over the target, and the folder
// again after the rename: what the system calls of kelta-export show (strace).
TEST(KeltaExportFaults, EachFileIsOnDiskBeforeAndAfterItsRename) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) {
        if (std::getenv("KELTA_TEST_SERVER_REQUIRED")) FAIL() << "strace needed";
        GTEST_SKIP() << "strace is not installed";
    }
    TempDir dir;
    const std::string database = demoDatabase(dir);
    const std::string folder = dir.file("ORDER");
    const CliRun r = runExport(dir, "strace -f -qq -e trace=openat,fsync,fdatasync,rename -o '" + dir.file("trace") + "' ",
                               embedded(database), folder);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The calls on the output folder and its files, with descriptors replaced by what they name.
    std::map<std::string, std::string> opened;  // descriptor -> "part" or "folder"
    std::vector<std::string> calls;
    std::istringstream trace(readFile(dir.file("trace")));
    const std::regex openCall(R"re(openat\(AT_FDCWD, "([^"]*)", [^)]*\) = (\d+))re");
    const std::regex syncCall(R"re((fsync|fdatasync)\((\d+)\)\s+= 0)re");
    const std::regex renameCall(R"re(rename\("([^"]*)", "([^"]*)"\) = 0)re");
    for (std::string line; std::getline(trace, line);) {
        std::smatch m;
        if (std::regex_search(line, m, openCall) && m[1].str().starts_with(folder)) {
            opened[m[2]] = m[1].str().ends_with(".part") ? "part" : m[1].str().ends_with("/") ? "folder" : "other";
        } else if (std::regex_search(line, m, syncCall) && opened.count(m[2])) {
            calls.push_back("sync " + opened[m[2]]);
        } else if (std::regex_search(line, m, renameCall) && m[2].str().starts_with(folder)) {
            calls.push_back("rename to " + fs::path(m[2].str()).extension().string());
        }
    }
    const std::vector<std::string> expected = {"sync part", "sync folder", "rename to .csv", "sync folder",
                                               "sync part", "sync folder", "rename to .xls", "sync folder"};
    EXPECT_EQ(calls, expected);
}

// ---- The server dies in the middle of the fetch ----------------------------------------------------

// A Firebird server of the test's own: its own root folder (configuration, a security database
// with a SYSDBA of its own), its own lock folder and port, so that killing it touches nothing else.
class OwnFirebirdServer {
public:
    explicit OwnFirebirdServer(const TempDir& dir) : m_root(dir.file("fbroot")), m_lock(dir.file("fblock")) {
        const std::string system = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
        fs::create_directories(m_root);
        fs::create_directories(m_lock);
        for (const char* entry : {"firebird.msg", "intl", "lib", "plugins", "plugins.conf", "UDF"})
            if (fs::exists(system + "/" + entry)) fs::create_symlink(system + "/" + entry, m_root + "/" + entry);
        m_port = freePort();
        writeFile(m_root + "/firebird.conf", "RemoteServicePort = " + std::to_string(m_port) +
                                                 "\nRemoteBindAddress = 127.0.0.1\nWireCrypt = Disabled\n"
                                                 "SecurityDatabase = " + m_root + "/security3.fdb\n");
        writeFile(m_root + "/databases.conf", "");
        writeFile(dir.file("security.sql"), "CREATE DATABASE '" + m_root + "/security3.fdb' USER 'SYSDBA';\n"
                                            "CREATE USER SYSDBA PASSWORD '" + password + "';\nCOMMIT;\nQUIT;\n");
        const std::string cmd = "FIREBIRD='" + m_root + "' FIREBIRD_LOCK='" + m_lock + "' isql-fb -q -b -user SYSDBA -i '" +
                                dir.file("security.sql") + "' >'" + dir.file("security.log") + "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << readFile(dir.file("security.log"));
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("FIREBIRD", m_root.c_str(), 1);
            ::setenv("FIREBIRD_LOCK", m_lock.c_str(), 1);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl("/usr/sbin/firebird", "firebird", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && !listening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(listening()) << "the test's Firebird server did not start";
    }
    ~OwnFirebirdServer() { kill(); }
    OwnFirebirdServer(const OwnFirebirdServer&) = delete;
    OwnFirebirdServer& operator=(const OwnFirebirdServer&) = delete;

    int port() const { return m_port; }
    void kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    const std::string password = "faults1";

private:
    static int freePort() {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }
    bool listening() const {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(m_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }

    std::string m_root, m_lock;
    int m_port = 0;
    pid_t m_pid = -1;
};

// Passes one client connection through to the server and counts what the server sends; when
// `shouldKill` says so, the server is killed. The client then meets the dead connection.
class KillingProxy {
public:
    KillingProxy(int serverPort, std::function<bool(std::uint64_t)> shouldKill, std::function<void()> kill)
        : m_shouldKill(std::move(shouldKill)), m_kill(std::move(kill)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 1);
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this, serverPort] { pump(serverPort); });
    }
    ~KillingProxy() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    int port() const { return m_port; }
    bool killed() const { return m_killed; }

private:
    void pump(int serverPort) {
        pollfd accepting{m_listener, POLLIN, 0};
        if (::poll(&accepting, 1, 60000) != 1) return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0) return;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(serverPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            std::uint64_t fromServer = 0;
            char buffer[65536];
            for (;;) {
                pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (::poll(fds, 2, 60000) <= 0) break;
                if (fds[0].revents) {
                    const ssize_t n = ::read(client, buffer, sizeof buffer);
                    if (n <= 0 || ::write(server, buffer, static_cast<std::size_t>(n)) != n) break;
                }
                if (fds[1].revents) {
                    const ssize_t n = ::read(server, buffer, sizeof buffer);
                    if (n <= 0 || ::write(client, buffer, static_cast<std::size_t>(n)) != n) break;
                    fromServer += static_cast<std::uint64_t>(n);
                    if (!m_killed && m_shouldKill(fromServer)) {
                        m_kill();
                        m_killed = true;
                    }
                }
            }
        }
        ::close(server);
        ::close(client);
    }

    std::function<bool(std::uint64_t)> m_shouldKill;
    std::function<void()> m_kill;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_killed{false};
    std::thread m_thread;
};

TEST(KeltaExportFaults, TheServerDiesInTheMiddleOfTheFetch) {
    if (!fs::exists("/usr/sbin/firebird")) {
        if (std::getenv("KELTA_TEST_SERVER_REQUIRED")) FAIL() << "/usr/sbin/firebird (firebird3.0-server) needed";
        GTEST_SKIP() << "no Firebird server program";
    }
    TempDir dir;
    const std::string database = demoDatabase(dir);
    const std::string salesName = kSalesName;
    struct Case {
        const char* phase;
        bool salesWritten;
    } cases[] = {{"sales detail", false}, {"product master", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        TempDir serverDir;
        OwnFirebirdServer server(serverDir);
        TempDir out;
        const std::string folder = out.file("ORDER");
        fs::create_directories(folder);
        writeFile(folder + "/" + salesName, "earlier\r\n");
        const std::vector<std::string> names = masterNamesFromNow(30);
        for (const std::string& name : names) writeFile(folder + "/" + name, "earlier\r\n");

        // The sales lines of the day are megabytes on the wire, the items more than one: well past
        // the first 200 kB of either fetch the server is in the middle of it.
        std::uint64_t salesDoneAt = 0;
        KillingProxy proxy(
            server.port(),
            [&](std::uint64_t bytes) {
                if (!c.salesWritten) return bytes > 200000;
                if (salesDoneAt == 0 && fs::exists(folder + "/" + salesName) &&
                    readFile(folder + "/" + salesName) != "earlier\r\n")
                    salesDoneAt = bytes;
                return salesDoneAt != 0 && bytes > salesDoneAt + 200000;
            },
            [&] { server.kill(); });
        const CliRun r = runExport(out, "", "--server 127.0.0.1 --port " + std::to_string(proxy.port()) +
                                                " --user SYSDBA --database '" + database + "'",
                                   folder, "KELTA_PASSWORD=" + server.password);
        EXPECT_TRUE(proxy.killed());
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_FALSE(r.err.empty());
        std::vector<std::string> expected = names;
        expected.push_back(salesName);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesIn(folder), expected);  // no partial file
        for (const std::string& name : names) EXPECT_EQ(readFile(folder + "/" + name), "earlier\r\n");
        if (c.salesWritten) {
            EXPECT_EQ(r.out, folder + "/" + salesName + "\n");
            EXPECT_NE(readFile(folder + "/" + salesName), "earlier\r\n");
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(readFile(folder + "/" + salesName), "earlier\r\n");
        }
    }
}

}  // namespace
}  // namespace kelta::test

// The release window opened by the main window, against a release server on 127.0.0.1: its log
// lines, closing by itself after a check with nothing to install, and the hand-over to the
// replacement script with a verified release.
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>
#include <thread>

#include "../integration/release_fixture.h"
#include "gui/unCekRelease.h"
#include "gui_fixture.h"
#include "update/release_check.h"
#include "update/self_replace.h"

namespace kelta::test {
namespace {

// Every main window of this program opens a release window half a second after it is shown. Tests
// that are not about it keep it from being shown; the tests below set a hook of their own.
const bool kReleaseWindowsStayClosed = [] {
    gui::setReleaseWindowHook([](gui::TfrmCekRelease&) { return false; });
    return true;
}();

constexpr const char* kPath = "/download/kelta_export_lumo_kelta/Kelta_Export_LUMO_KELTA.exe";

class ReleaseWindowTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        writeFile(programPath, std::string(1234, 'p'));
        // The release URL comes from the settings file's section "release".
        writeFile(settingsFile, "[release]\nurl=" + server.url(kPath) + "\n");
        installHook();
    }

    // Release windows get this test's program file, key and end of program, and their log is kept.
    void installHook() {
        gui::setReleaseWindowHook([this](gui::TfrmCekRelease& release) {
            ++windowsOpened;
            auto setup = gui::TfrmCekRelease::Setup::forProgram(settingsFile);
            setup.programPath = programPath;
            setup.publicKey = key.publicKey();
            setup.endProgram = [this] {
                ++programEnds;
                scriptAtEnd = readFile(scriptPath);
                gui::frmCekRelease->close();
            };
            release.configure(std::move(setup));
            QObject::connect(&release, &QDialog::finished, [this, &release] {
                logLines = release.findChild<QPlainTextEdit*>("lblLog")->toPlainText().split('\n');
                closingAtClose = release.check().FClosing;
                closedAt = std::chrono::steady_clock::now();
            });
            if (onOpen) onOpen(release);
            return true;
        });
    }

    void TearDown() override {
        MainWindowFixture::TearDown();
        gui::setReleaseWindowHook([](gui::TfrmCekRelease&) { return false; });
    }

    // Waits until a release window has been shown and has closed.
    void waitForReleaseWindow() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (logLines.isEmpty() && std::chrono::steady_clock::now() < until) QTest::qWait(50);
        ASSERT_FALSE(logLines.isEmpty()) << "no release window closed";
    }

    // A log line without its time stamp; the stamp itself must look like a time of day.
    static QString unstamped(const QString& line) {
        static const QRegularExpression stamp(QStringLiteral("^\\[\\d{1,2}[:.]\\d{2}[:.]\\d{2}( ?[AaPp][Mm])?\\] "));
        const auto match = stamp.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        return line.mid(match.capturedLength());
    }

    LoopbackHttpServer server;
    SigningKey key;
    std::string programPath = dir.file("kelta-gui-dummy-" + std::to_string(::getpid()) + ".exe");
    std::string scriptPath = dir.file(update::scriptFileName());
    std::function<void(gui::TfrmCekRelease&)> onOpen;
    bool closingAtClose = false;
    int windowsOpened = 0;
    int programEnds = 0;
    std::string scriptAtEnd;
    QStringList logLines;
    std::chrono::steady_clock::time_point closedAt;
};

TEST_F(ReleaseWindowTest, OpensAtStartAndClosesAfterFindingTheSameSize) {
    server.on("HEAD", kPath, httpAnswer(200, "OK", {"Content-Length: 1234"}));
    const auto shownAt = std::chrono::steady_clock::now();
    show();
    waitForReleaseWindow();

    ASSERT_EQ(logLines.size(), 6) << logLines.join('|').toStdString();
    const QString url = QString::fromStdString(server.url(kPath));
    // The program's version, a build setting, comes first.
    EXPECT_EQ(unstamped(logLines[0]), QString::fromStdString(" => Versi program : " + update::configuredVersion() + " (" +
                                                             platform::releasePlatform() + ")"));
    EXPECT_EQ(unstamped(logLines[1]), " => HEAD " + url);
    EXPECT_EQ(unstamped(logLines[2]), " => New Size  : 1234 bytes, 1.21 KB");
    EXPECT_EQ(unstamped(logLines[3]), " => Old Size  : 1234 bytes, 1.21 KB");
    EXPECT_EQ(unstamped(logLines[4]), " => Ukuran file sama, sudah pernah didownload");
    EXPECT_EQ(logLines[5], "Auto Exit");
    // Half a second to open, a second to the check, two seconds to close.
    EXPECT_GE(closedAt - shownAt, std::chrono::milliseconds(3400));
    EXPECT_EQ(windowsOpened, 1);
    EXPECT_EQ(programEnds, 0);
    EXPECT_TRUE(takeMessages().empty());
}

TEST_F(ReleaseWindowTest, CekReleaseButtonDownloadsAVerifiedReleaseAndHandsOverToTheScript) {
    const std::string release = "#!/bin/sh\nexit 0\n";
    server.on("HEAD", kPath, httpAnswer(200, "OK", {"Content-Length: " + std::to_string(release.size())}));
    server.on("GET", kPath, httpAnswer(200, "OK", {"Content-Length: " + std::to_string(release.size())}, release));
    server.on("GET", std::string(kPath) + ".sig", httpAnswer(200, "OK", {}, key.signatureFile(release, "99.0")), true);
    gui::setReleaseWindowHook([](gui::TfrmCekRelease&) { return false; });
    show();
    QTest::qWait(800);  // the window of the start stays closed
    installHook();
    click("btnCekRelease");
    waitForReleaseWindow();

    EXPECT_EQ(programEnds, 1);
    EXPECT_EQ(logLines.back(), "Cek Release Done....");
    const std::string updatePath = dir.file("kelta-gui-dummy-" + std::to_string(::getpid()) + ".new");
    EXPECT_EQ(unstamped(logLines[logLines.size() - 2]), QString::fromStdString(" => " + updatePath + " success download"));
    EXPECT_EQ(scriptAtEnd, update::fillShellScript(update::shellScriptTemplate(), programPath, updatePath) + "\n");

    // The script runs for real: it puts the release in the dummy program's place and deletes itself.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::filesystem::exists(scriptPath) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(std::filesystem::exists(scriptPath));
    EXPECT_EQ(readFile(programPath), release);
}

TEST_F(ReleaseWindowTest, ReleaseWithoutSignatureIsDeletedAndTheWindowCloses) {
    const std::string release(3000, 'r');
    server.on("HEAD", kPath, httpAnswer(200, "OK", {"Content-Length: 3000"}));
    server.on("GET", kPath, httpAnswer(200, "OK", {"Content-Length: 3000"}, release));
    show();
    waitForReleaseWindow();
    ASSERT_GE(logLines.size(), 3);
    EXPECT_EQ(unstamped(logLines[logLines.size() - 2]),
              " => Release tidak valid, tanda tangan tidak cocok: signature file not available (404 - Not Found)");
    EXPECT_EQ(logLines.back(), "Auto Exit");
    EXPECT_EQ(programEnds, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("kelta-gui-dummy-" + std::to_string(::getpid()) + ".new")));
    EXPECT_FALSE(std::filesystem::exists(scriptPath));
}

TEST_F(ReleaseWindowTest, EscapeClosesTheWindowAsTutupDoes) {
    server.on("HEAD", kPath, httpAnswer(200, "OK", {"Content-Length: 1234"}));
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Tutup");
        logLines.clear();
        onOpen = [escape](gui::TfrmCekRelease& release) {
            // Before the first check starts.
            QTimer::singleShot(300, &release, [&release, escape] {
                if (escape) QTest::keyClick(&release, Qt::Key_Escape);
                else QTest::mouseClick(release.findChild<QPushButton*>("btnTutup"), Qt::LeftButton);
            });
        };
        if (escape) {
            show();
        } else {
            click("btnCekRelease");
        }
        waitForReleaseWindow();
        EXPECT_TRUE(closingAtClose);
        EXPECT_EQ(logLines, QStringList{QString()}) << "closed before any check";
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(windowsOpened, 2);
}

}  // namespace
}  // namespace kelta::test

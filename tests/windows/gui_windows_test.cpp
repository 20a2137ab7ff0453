// The desktop program's windows on Windows (under Wine, offscreen platform), where they differ from
// the Linux build: the design values, the buttons and messages of a connection that cannot start
// (no client library, a wrong one, a bad port), and the carried client library written beside the
// program and loaded from there with LoadLibrary.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "../gui/gui_fixture.h"
#include "gui/myUtil.h"
#include "platform/platform.h"
#include "settings/settings_file.h"

namespace kelta::test {
namespace {

using gui::MessageKind;

class WindowsMainWindow : public MainWindowFixture {};

TEST_F(WindowsMainWindow, StartsWithTheWindowsDesignValuesAndTheButtonsOfNoConnection) {
    show();
    EXPECT_EQ(window->windowTitle(), "Export LUMO KELTA - RELEASE 20.04.2017");
    EXPECT_EQ(edit("lbldll")->text(), "gds32.dll");
    EXPECT_EQ(edit("lbldirektori")->text(), "C:\\KELTA\\ORDER");
    EXPECT_EQ(edit("lbldb")->text(), "D:\\LUMO\\DATABASE\\300101.FDB");
    EXPECT_EQ(buttons(), (Buttons{true, true, false, false}));
    click("btnDisconnect");  // nothing to close: nothing changes
    EXPECT_EQ(buttons(), (Buttons{true, true, false, false}));
    EXPECT_TRUE(takeMessages().empty());
}

// A connection that cannot start shows the reason unchanged and leaves the buttons as they were.
TEST_F(WindowsMainWindow, ConnectWithoutAUsableClientLibraryShowsWhyAndAllowsAnotherTry) {
    const std::string notALibrary = dir.file("gds32-damaged.dll");
    writeFile(notALibrary, "MZ this is no library");
    struct Case {
        std::string port;
        std::string library;
        std::string message;
    } cases[] = {
        {"abc", "gds32.dll", "'abc' is not a valid integer value"},
        {"3050", "kelta-no-such-client.dll", "Cannot load client library: kelta-no-such-client.dll"},
        {"3050", notALibrary, "Cannot load client library: " + notALibrary},
    };
    show();
    for (const Case& c : cases) {
        edit("lbldb")->setText(QStringLiteral("C:\\LUMO\\lumo.fdb"));
        edit("lblport")->setText(QString::fromStdString(c.port));
        edit("lbldll")->setText(QString::fromStdString(c.library));
        click("btnConnect");
        auto shown = takeMessages();
        ASSERT_EQ(shown.size(), 1u) << c.message;
        EXPECT_EQ(shown[0].kind, MessageKind::Plain);
        EXPECT_EQ(shown[0].caption, "Kelta Exporter - Lumo To Kelta");
        EXPECT_EQ(shown[0].text.toStdString(), c.message);
        EXPECT_EQ(buttons(), (Buttons{true, true, false, false})) << c.message;
    }
}

// "Extract gds32.dll": the carried library, byte for byte, beside the program; then loaded from there
// by its bare name, as the connection loads it, and found to be a client library.
TEST_F(WindowsMainWindow, ExtractWritesTheCarriedLibraryBesideTheProgramAndLoadLibraryLoadsIt) {
    const std::string target = platform::programDir() + "gds32.dll";
    std::filesystem::remove(target);
    show();
    control<QTabWidget>("PageControl1")->setCurrentIndex(2);
    for (int i = 0; i < 2; ++i) {  // the second run replaces the first file
        click("Button2");
        auto shown = takeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, MessageKind::Information);
        EXPECT_EQ(shown[0].text, "Finish");
    }
    const std::string_view carried = platform::embeddedClientLibrary();
    ASSERT_GT(carried.size(), 1000u) << "the test program carries no DLLFILE/GDS resource";
    EXPECT_EQ(readFile(target), std::string(carried));

    std::string error;
    platform::LibraryHandle library = platform::loadLibrary("gds32.dll", &error);
    ASSERT_NE(library, nullptr) << error;
    char loadedFrom[MAX_PATH] = {};
    GetModuleFileNameA(static_cast<HMODULE>(library), loadedFrom, MAX_PATH);
    EXPECT_EQ(std::string(loadedFrom), target);
    EXPECT_NE(platform::librarySymbol(library, "isc_attach_database"), nullptr);
    EXPECT_NE(platform::librarySymbol(library, "isc_dsql_fetch"), nullptr);

    // A library in use cannot be replaced on Windows: the message names the file, the copy stays.
    click("Button2");
    auto shown = takeMessages();
    ASSERT_EQ(shown.size(), 1u);
    if (shown[0].kind != MessageKind::Information) {
        EXPECT_EQ(shown[0].kind, MessageKind::Error);
        EXPECT_TRUE(shown[0].text.startsWith("Cannot create file \"" + QString::fromStdString(target) + "\". "))
            << shown[0];
    }
    EXPECT_EQ(readFile(target), std::string(carried));
    platform::freeLibrary(library);
    std::filesystem::remove(target);
}

// The aliases file as a Windows Firebird installation writes it: Windows-1252 with CR LF.
TEST_F(WindowsMainWindow, AliasesFileInWindows1252WithCrLfIsShownAsItsText) {
    show();
    control<QTabWidget>("PageControl1")->setCurrentIndex(1);
    const std::string file = dir.file("aliases.conf");
    writeFile(file, "# Alias Lumo\r\nlumo = D:\\LUMO\\DATABASE\\300101.FDB\r\nkop\xE9rasi = C:\\Data\\Koperasi \x80.fdb\r\n");
    edit("lblfilealias")->setText(QString::fromStdString(file));
    click("Button1");
    EXPECT_TRUE(takeMessages().empty());
    EXPECT_EQ(control<QPlainTextEdit>("lblaliases")->toPlainText(),
              QString::fromUtf8("# Alias Lumo\nlumo = D:\\LUMO\\DATABASE\\300101.FDB\n"
                                "kop\u00E9rasi = C:\\Data\\Koperasi \u20AC.fdb"));
}

}  // namespace
}  // namespace kelta::test

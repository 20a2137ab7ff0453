// The pages "Cek aliases.conf" and "Resource": reading the alias file, and writing the carried client
// library as gds32.dll beside the program, then connecting through that copy.
#include <fstream>

#include "error.h"
#include "gui/myUtil.h"
#include "gui_fixture.h"
#include "platform/platform.h"

namespace kelta::test {
namespace {

using gui::MessageKind;

class ToolsPages : public MainWindowFixture {
protected:
    void readAliases(const std::string& path) {
        edit("lblfilealias")->setText(QString::fromStdString(path));
        click("Button1");
    }
    QString aliasesText() const { return control<QPlainTextEdit>("lblaliases")->toPlainText(); }
};

TEST_F(ToolsPages, ReadsTheAliasFileWithAnyLineEndsAndShowsItOnce) {
    show();
    control<QTabWidget>("PageControl1")->setCurrentIndex(1);
    const std::string file = dir.file("aliases.conf");
    writeFile(file, "# aliases\r\nlumo = /data/lumo.fdb\nkasir = /data/kasir.fdb\rcaf\xE9 = /data/caf\xE9.fdb\r\n");
    const QString expected = QString::fromUtf8("# aliases\nlumo = /data/lumo.fdb\nkasir = /data/kasir.fdb\n"
                                               "caf\u00E9 = /data/caf\u00E9.fdb");
    readAliases(file);
    EXPECT_EQ(aliasesText(), expected);
    readAliases(file);
    EXPECT_EQ(aliasesText(), expected);
    EXPECT_TRUE(takeMessages().empty());
}

TEST_F(ToolsPages, NoFileIsReportedAndKeepsWhatWasShown) {
    show();
    const std::string file = dir.file("aliases.conf");
    writeFile(file, "lumo = /data/lumo.fdb\n");
    readAliases(file);
    ASSERT_EQ(aliasesText(), "lumo = /data/lumo.fdb");

    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {dir.file("missing.conf"), "Tidak ada file " + dir.file("missing.conf") + "."},
        {dir.path().string(), "Tidak ada file " + dir.path().string() + "."},  // a folder is no file
        {"", "Tidak ada file "},                                              // ends in a blank: no "."
    };
    for (const Case& c : cases) {
        readAliases(c.path);
        auto shown = takeMessages();
        ASSERT_EQ(shown.size(), 1u) << c.path;
        EXPECT_EQ(shown[0].kind, MessageKind::Error);
        EXPECT_EQ(shown[0].caption, "Kelta Exporter - Lumo To Kelta");
        EXPECT_EQ(shown[0].text.toStdString(), c.message);
        EXPECT_EQ(aliasesText(), "lumo = /data/lumo.fdb");
    }
}

std::string readMappedFiles() {
    std::ifstream maps("/proc/self/maps");
    return std::string(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>());
}

// Runs in a process of its own under CTest, so the copy is the only client library it loads.
TEST_F(ToolsPages, ExtractWritesTheCarriedLibraryAndTheConnectionLoadsIt) {
    const std::string target = platform::programDir() + "gds32.dll";
    std::filesystem::remove(target);
    const std::string database = copyOfDemoDatabase(dir);
    show();
    control<QTabWidget>("PageControl1")->setCurrentIndex(2);
    edit("lbldll")->setText(QStringLiteral("something-else.dll"));  // the name is fixed: gds32.dll

    for (int i = 0; i < 2; ++i) {  // the second run replaces the first file
        click("Button2");
        auto shown = takeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, MessageKind::Information);
        EXPECT_EQ(shown[0].text, "Finish");
    }
    // Byte for byte the system's client library that the build carried in.
    const std::string written = readFile(target);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written, readFile("/usr/lib/x86_64-linux-gnu/libfbclient.so.2"));

    useEmbedded(database);
    edit("lbldll")->setText(QStringLiteral("gds32.dll"));
    click("btnConnect");
    EXPECT_TRUE(takeMessages().empty());
    EXPECT_EQ(buttons(), (Buttons{false, true, true, false}));
    EXPECT_NE(readMappedFiles().find(target), std::string::npos) << "the connection did not load " << target;

    // The copy in use stays usable when it is written again.
    click("Button2");
    EXPECT_EQ(takeMessages().size(), 1u);
    setRange(kYearStart, kYearEnd);
    click("btnPreview");
    EXPECT_GT(rows()->rowCount(), 0);
    std::filesystem::remove(target);
}

std::string extractError(const std::string& name, const std::string& target) {
    try {
        gui::ExtractResourceToFile("DLLFILE", name, target);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(ExtractResourceToFile, FailuresNameTheFileAndTheCause) {
    TempDir dir;
    const std::string missingFolder = dir.file("missing") + "/gds32.dll";
    EXPECT_EQ(extractError("GDS", missingFolder),
              "Cannot create file \"" + missingFolder + "\". No such file or directory");

    const std::string folderInTheWay = dir.file("gds32.dll");  // a folder of that name
    std::filesystem::create_directory(folderInTheWay);
    EXPECT_EQ(extractError("GDS", folderInTheWay).rfind("Cannot create file \"" + folderInTheWay + "\". ", 0), 0u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file left";

    EXPECT_EQ(extractError("OTHER", dir.file("other.dll")), "Resource OTHER not found");
}

}  // namespace
}  // namespace kelta::test

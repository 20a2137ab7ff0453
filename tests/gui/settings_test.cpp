// The eight saved fields: read at the first show, written when the focus leaves one of them and when
// the window is closed; a failed write reaches the error box and keeps the window open.
#include <sstream>

#include "gui_fixture.h"
#include "settings/settings_file.h"

namespace kelta::test {
namespace {

using gui::MessageKind;

class SavedFields : public MainWindowFixture {
protected:
    // The keys of section "general" in file order, with their values.
    std::vector<std::pair<std::string, std::string>> keys() const {
        std::vector<std::pair<std::string, std::string>> out;
        std::istringstream in(readFile(settingsFile));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (auto eq = line.find('='); eq != std::string::npos) out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
        return out;
    }
    std::string value(const std::string& key) const {
        for (const auto& [k, v] : keys())
            if (k == key) return v;
        return "(missing)";
    }
};

TEST_F(SavedFields, FirstShowReadsTheFileAndKeepsDesignValuesForEmptyKeys) {
    writeFile(settingsFile,
              "[GENERAL]\r\nLBLSERVER=db.example\r\nlblport=\r\nlblpassw=rahasia\r\n");
    show();
    EXPECT_EQ(edit("lblserver")->text(), "db.example");
    EXPECT_EQ(edit("lblport")->text(), "3050");
    EXPECT_EQ(edit("lbldb")->text(), "D:\\LUMO\\DATABASE\\300101.FDB");
    EXPECT_EQ(edit("lblpassw")->text(), "rahasia");  // clear text written by hand is used
    EXPECT_TRUE(takeMessages().empty());
}

TEST_F(SavedFields, LeavingAFieldWritesAllEightKeys) {
    show();
    ASSERT_FALSE(std::filesystem::exists(settingsFile));
    edit("lbluser")->setFocus(Qt::OtherFocusReason);
    edit("lbluser")->selectAll();
    QTest::keyClicks(edit("lbluser"), "KASIR");
    QTest::keyClick(edit("lbluser"), Qt::Key_Tab);

    std::vector<std::string> names;
    for (const auto& [k, v] : keys()) names.push_back(k);
    EXPECT_EQ(names, (std::vector<std::string>{"lblserver", "lbluser", "lblpassw", "lbldirektori", "lblseparate",
                                               "lblport", "lbldb", "lbldll"}));
    EXPECT_EQ(value("lbluser"), "KASIR");
    EXPECT_EQ(value("lblpassw").rfind(settings::kProtectedMarker, 0), 0u) << "password stored in the clear";

    // Leaving an unchanged field writes the file again.
    std::filesystem::remove(settingsFile);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // lblpassw -> lblport
    EXPECT_TRUE(std::filesystem::exists(settingsFile));
    EXPECT_TRUE(takeMessages().empty());

    // The other fields are not saved.
    for (const char* name : {"lblnoinv", "lbltgl1", "lbltgl2", "lblsls"}) {
        QWidget* field = control<QWidget>(name);
        field->setFocus(Qt::OtherFocusReason);
        std::filesystem::remove(settingsFile);
        QTest::keyClick(field, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), field) << name;
        EXPECT_FALSE(std::filesystem::exists(settingsFile)) << name;
    }

    // Another program taking the focus is not leaving the field.
    edit("lbldb")->setFocus(Qt::OtherFocusReason);
    std::filesystem::remove(settingsFile);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(std::filesystem::exists(settingsFile));
}

TEST_F(SavedFields, TypingThenPressingConnectSavesBeforeTheConnectFails) {
    show();
    edit("lblport")->setFocus(Qt::OtherFocusReason);
    edit("lblport")->selectAll();
    QTest::keyClicks(edit("lblport"), "abc");
    click("btnConnect");
    EXPECT_EQ(value("lblport"), "abc");
    auto shown = takeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "'abc' is not a valid integer value");
}

TEST_F(SavedFields, CloseSavesAndAFailedSaveKeepsTheWindowOpen) {
    show();
    edit("lbldb")->setText(QStringLiteral("/data/other.fdb"));

    // A settings file in a folder that does not exist cannot be written.
    const std::string unwritable = dir.file("missing") + "/Kelta_Export_LUMO_KELTA.ini";
    window->setSettingsPath(unwritable);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    auto shown = takeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_EQ(shown[0].text.toStdString(), "Unable to write to " + unwritable + ".");

    // Leaving a field reports the same failure once.
    edit("lbldb")->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(edit("lbldb"), Qt::Key_Tab);
    EXPECT_EQ(takeMessages().size(), 1u);

    // Once the cause is gone the close goes through.
    window->setSettingsPath(settingsFile);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(value("lbldb"), "/data/other.fdb");
    EXPECT_TRUE(takeMessages().empty());
}

TEST_F(SavedFields, APasswordThatCannotBeProtectedIsToldOnceAndTheWindowStillCloses) {
    // A damaged key file: the stored password stays, the other keys are saved.
    ScopedConfigHome config(dir.file("config"));
    std::filesystem::create_directories(dir.file("config/kelta-exporter"));
    writeFile(dir.file("config/kelta-exporter/secret.key"), "damaged");
    writeFile(settingsFile, "[general]\r\nlblpassw=PROT1:c3RvcmVkIGJ5IGFub3RoZXIga2V5\r\n");
    show();
    EXPECT_EQ(edit("lblpassw")->text(), "plumtrove");  // cannot be opened: the design value

    for (const char* name : {"lbluser", "lblport"}) {
        edit(name)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(edit(name), Qt::Key_Tab);
    }
    edit("lbldb")->setText(QStringLiteral("/data/other.fdb"));
    EXPECT_TRUE(window->close());
    auto shown = takeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_EQ(shown[0].text.toStdString(), "The password was not saved (the one on file is kept): the key file " +
                                               dir.file("config/kelta-exporter/secret.key") +
                                               " is damaged (7 bytes instead of 32)");
    EXPECT_EQ(value("lblpassw"), "PROT1:c3RvcmVkIGJ5IGFub3RoZXIga2V5");
    EXPECT_EQ(value("lbldb"), "/data/other.fdb");
    EXPECT_EQ(keys().size(), 8u);
}

}  // namespace
}  // namespace kelta::test

// The main window's main road through the client-library stand-in: connect, preview, export (the
// items sold, then every item), and a login the server refuses. Built for Linux and for Windows;
// scripts/test-windows runs both builds and compares the files they write byte for byte.
//   KELTA_ROAD_OUT      folder for the exports (kept); default: a temporary folder, removed
//   KELTA_ROAD_LIBRARY  the client library; default: the stand-in of this build (on Windows
//                       fbclient.dll beside the program, found there by its bare name)
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gui/file_manager.h"
#include "gui/message_boxes.h"
#include "gui/unExport_LUMO_KELTA.h"

namespace {

namespace fs = std::filesystem;
using kelta::gui::MessageKind;

struct Message {
    MessageKind kind;
    QString text;
};

fs::path g_out;  // where the exports go

std::string environment(const char* name, const std::string& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value.toStdString();
}

class MainRoad : public ::testing::Test {
protected:
    void SetUp() override {
        kelta::gui::setMessageHook([this](MessageKind kind, const QString&, const QString& text) {
            messages.push_back({kind, text});
        });
        kelta::gui::setFileManagerHook([this](const QString& path) { shownFiles.push_back(path); });
        window = std::make_unique<kelta::gui::TfrmExport_LUMO_KELTA>();
        window->setSettingsPath((g_out / "Kelta_Export_LUMO_KELTA.ini").string());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        window.reset();
        kelta::gui::setMessageHook({});
        kelta::gui::setFileManagerHook({});
    }

    template <typename T>
    T* control(const char* name) const {
        T* widget = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no control " << name;
        return widget;
    }
    QLineEdit* edit(const char* name) const { return control<QLineEdit>(name); }
    void click(const char* name) { QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton); }
    QAbstractItemModel* rows() const { return control<QTableView>("gridExport")->model(); }
    QString cell(int row, int column) const { return rows()->index(row, column).data().toString(); }
    std::vector<bool> buttons() const {
        std::vector<bool> enabled;
        for (const char* name : {"btnConnect", "btnDisconnect", "btnPreview", "btnExport"})
            enabled.push_back(control<QPushButton>(name)->isEnabled());
        return enabled;
    }
    std::vector<Message> takeMessages() { return std::exchange(messages, {}); }

    // The connection fields of an operator who reaches the LUMO server through the stand-in.
    void fillConnection(const QString& password) {
        edit("lbldb")->setText(QStringLiteral("D:\\LUMO\\DATABASE\\300101.FDB"));
        edit("lblserver")->setText(QStringLiteral("localhost"));
        edit("lblport")->setText(QStringLiteral("3050"));
        edit("lbluser")->setText(QStringLiteral("SYSDBA"));
        edit("lblpassw")->setText(password);
        edit("lbldll")->setText(
            QString::fromStdString(environment("KELTA_ROAD_LIBRARY", KELTA_ROAD_LIBRARY)));
    }

    void exportInto(const char* folder, bool itemsSold) {
        control<QCheckBox>("lblmasterbarang")->setChecked(itemsSold);
        edit("lbldirektori")->setText(QString::fromStdString((g_out / folder).string()));
        click("btnExport");
        const auto shown = takeMessages();
        ASSERT_EQ(shown.size(), 1u) << folder << ": " << (shown.empty() ? "" : shown[0].text.toStdString());
        EXPECT_EQ(shown[0].kind, MessageKind::Information);
        EXPECT_EQ(shown[0].text, "Finish");
        std::vector<std::string> kinds;
        for (const auto& entry : fs::directory_iterator(g_out / folder))
            kinds.push_back(entry.path().extension().string());
        std::sort(kinds.begin(), kinds.end());
        EXPECT_EQ(kinds, (std::vector<std::string>{".csv", ".xls"})) << folder;
    }

    std::unique_ptr<kelta::gui::TfrmExport_LUMO_KELTA> window;
    std::vector<Message> messages;
    std::vector<QString> shownFiles;
};

TEST_F(MainRoad, ConnectPreviewAndExport) {
    fillConnection(QStringLiteral(KELTA_STANDIN_PASSWORD));
    click("btnConnect");
    ASSERT_EQ(takeMessages().size(), 0u);
    EXPECT_EQ(buttons(), (std::vector<bool>{false, true, true, false}));

    control<QDateEdit>("lbltgl1")->setDate(QDate(2017, 3, 1));
    control<QDateEdit>("lbltgl2")->setDate(QDate(2017, 3, 31));
    click("btnPreview");
    ASSERT_EQ(takeMessages().size(), 0u);
    EXPECT_EQ(buttons(), (std::vector<bool>{false, true, true, true}));
    ASSERT_EQ(rows()->columnCount(), 23);
    ASSERT_EQ(rows()->rowCount(), 13);
    EXPECT_EQ(rows()->headerData(0, Qt::Horizontal).toString(), "DISTID");
    EXPECT_EQ(cell(0, 4), "INV-001");
    EXPECT_EQ(cell(0, 5), "01/03/2017");
    // Texts arrive as Windows-1252 bytes and show as what they mean.
    bool found = false;
    for (int row = 0; row < rows()->rowCount(); ++row)
        if (cell(row, 10) == "GMR01-H800") {
            found = true;
            EXPECT_EQ(cell(row, 7), QString::fromUtf8("TOKO \u00C9LITE \"SUMBER\" & JAYA, CAB. 2"));
            EXPECT_EQ(cell(row, 12), "2.5");
            EXPECT_EQ(cell(row, 15), "12345.678");
        }
    EXPECT_TRUE(found) << "no row of item H800";

    exportInto("sold", true);
    exportInto("all", false);
    ASSERT_EQ(shownFiles.size(), 2u);
    EXPECT_TRUE(shownFiles[1].endsWith(".xls")) << shownFiles[1].toStdString();

    // A range without rows: the notice, and the grid empties.
    control<QDateEdit>("lbltgl1")->setDate(QDate(2017, 3, 2));
    control<QDateEdit>("lbltgl2")->setDate(QDate(2017, 3, 4));
    click("btnPreview");
    const auto notices = takeMessages();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "Tidak ada data");
    EXPECT_EQ(rows()->rowCount(), 0);
}

TEST_F(MainRoad, AWrongPasswordGetsTheServersMessage) {
    fillConnection(QStringLiteral("not the password"));
    click("btnConnect");
    const auto shown = takeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Plain);  // the message as the client library words it
    EXPECT_EQ(
        shown[0].text,
        "Your user name and password are not defined. Ask your database administrator to set up a Firebird "
        "login.");
    EXPECT_EQ(buttons(), (std::vector<bool>{true, true, false, false}));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    std::random_device random;
    const fs::path scratch = fs::temp_directory_path() / ("kelta-road-" + std::to_string(random()));
    fs::create_directories(scratch / "config");
    // The per-user configuration (the key that protects the saved password on Linux) of this run only.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((scratch / "config").string()));
    const std::string given = environment("KELTA_ROAD_OUT", "");
    g_out = given.empty() ? scratch / "out" : fs::path(given);
    fs::create_directories(g_out);

    int result;
    {
        QApplication application(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return result;
}

// The main window as the operator meets it: its start state, the rules that enable the four action
// buttons, connecting, the keyboard order and the layout.
#include <QHeaderView>

#include "gui_fixture.h"
#include "platform/platform.h"
#include "settings/settings_file.h"

namespace kelta::test {
namespace {

using gui::MessageKind;

class MainWindow : public MainWindowFixture {};

TEST_F(MainWindow, StartsWithTheDesignValuesWhenThereIsNoSettingsFile) {
    show();
    EXPECT_EQ(window->windowTitle(), "Export LUMO KELTA - RELEASE 20.04.2017");
    EXPECT_EQ(control<QTabWidget>("PageControl1")->currentWidget()->objectName(), "TabSheet1");
    EXPECT_EQ(edit("lbldb")->text(), "D:\\LUMO\\DATABASE\\300101.FDB");
    EXPECT_EQ(edit("lbluser")->text(), "SYSDBA");
    EXPECT_EQ(edit("lblport")->text(), "3050");
    EXPECT_EQ(edit("lblserver")->text(), "localhost");
    EXPECT_EQ(edit("lbldll")->text(), "libfbclient.so.2");
    EXPECT_EQ(edit("lblseparate")->text(), "|");
    EXPECT_EQ(edit("lbldirektori")->text().toStdString(), platform::defaultOutputFolder());
    EXPECT_EQ(edit("lblpassw")->text().toStdString(), settings::SettingsValues::designValues().lblpassw);
    EXPECT_EQ(edit("lblpassw")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit("lblnoinv")->text(), "");
    EXPECT_EQ(edit("lblsls")->text(), "");
    EXPECT_EQ(edit("lblfilealias")->text(), "/etc/firebird/3.0/databases.conf");
    for (const char* name : {"lbltgl1", "lbltgl2"}) {
        EXPECT_EQ(control<QDateEdit>(name)->date(), QDate::currentDate()) << name;
        EXPECT_EQ(control<QDateEdit>(name)->displayFormat(), "dd/MM/yyyy") << name;
    }
    EXPECT_TRUE(control<QCheckBox>("lblmasterbarang")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("lbldirect")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>("lbldirect")->isChecked());
    EXPECT_FALSE(control<QPlainTextEdit>("lbloutput")->isVisible());
    EXPECT_EQ(control<QProgressBar>("lblprogress")->value(), 0);
    EXPECT_EQ(buttons(), (Buttons{true, true, false, false}));
    EXPECT_TRUE(takeMessages().empty());
}

// One session through every event that sets the buttons.
TEST_F(MainWindow, ButtonsFollowConnectionAndQueries) {
    const std::string database = copyOfDemoDatabase(dir);
    show();

    click("btnDisconnect");  // nothing to close: nothing changes
    EXPECT_EQ(buttons(), (Buttons{true, true, false, false}));

    useEmbedded(database);
    click("btnConnect");
    ASSERT_TRUE(takeMessages().empty());
    EXPECT_EQ(buttons(), (Buttons{false, true, true, false}));

    setRange(kYearStart, kYearEnd);
    click("btnPreview");
    EXPECT_TRUE(takeMessages().empty());
    EXPECT_GT(rows()->rowCount(), 0);
    EXPECT_EQ(buttons(), (Buttons{false, true, true, true}));

    // No rows: the notice, and the open (empty) query still enables the export.
    setRange(QDate(2025, 3, 5), QDate(2025, 3, 4));
    click("btnPreview");
    auto notices = takeMessages();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, MessageKind::Information);
    EXPECT_EQ(notices[0].text, "Tidak ada data");
    EXPECT_EQ(rows()->rowCount(), 0);
    EXPECT_EQ(buttons(), (Buttons{false, true, true, true}));

    // The export refuses the empty query, and writes nothing.
    edit("lbldirektori")->setText(QString::fromStdString(dir.file("out")));
    click("btnExport");
    auto refused = takeMessages();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].kind, MessageKind::Error);
    EXPECT_EQ(refused[0].text, "Tidak ada data.");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));

    // An export reopens the product master query and leaves it open: Export stays enabled.
    setRange(kYearStart, kYearEnd);
    click("btnPreview");
    click("btnExport");
    auto finish = takeMessages();
    ASSERT_EQ(finish.size(), 1u) << ::testing::PrintToString(finish);
    EXPECT_EQ(finish[0].text, "Finish");
    EXPECT_EQ(buttons(), (Buttons{false, true, true, true}));

    click("btnDisconnect");
    EXPECT_EQ(rows()->rowCount(), 0);  // both queries closed: the grid is empty
    EXPECT_EQ(buttons(), (Buttons{true, false, false, false}));

    // Closing while connected: the settings are saved and no button changes, not even when the
    // connection closes after the close request.
    click("btnConnect");
    ASSERT_EQ(buttons(), (Buttons{false, true, true, false}));
    std::filesystem::remove(settingsFile);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(std::filesystem::exists(settingsFile));
    button("btnDisconnect")->click();
    EXPECT_EQ(buttons(), (Buttons{false, true, true, false}));
    EXPECT_TRUE(takeMessages().empty());
}

TEST_F(MainWindow, FailedConnectShowsTheMessageUnchangedAndAllowsAnotherTry) {
    const std::string database = copyOfDemoDatabase(dir);
    show();
    struct Case {
        const char* port;
        const char* library;
        const char* message;
    } cases[] = {
        {"abc", "libfbclient.so.2", "'abc' is not a valid integer value"},
        {"3050 ", "libfbclient.so.2", "'3050 ' is not a valid integer value"},
        {"3050", "libkelta-no-such-client.so", "Cannot load client library: libkelta-no-such-client.so"},
    };
    for (const Case& c : cases) {
        useEmbedded(database);
        edit("lblport")->setText(QString::fromLatin1(c.port));
        edit("lbldll")->setText(QString::fromLatin1(c.library));
        click("btnConnect");
        auto shown = takeMessages();
        ASSERT_EQ(shown.size(), 1u) << c.message;
        EXPECT_EQ(shown[0].kind, MessageKind::Plain);
        EXPECT_EQ(shown[0].caption, "Kelta Exporter - Lumo To Kelta");
        EXPECT_EQ(shown[0].text, c.message);  // no "." added
        EXPECT_EQ(buttons(), (Buttons{true, true, false, false})) << c.message;
    }

    // The next attempt takes the fields as they are now; blanks around the database do not matter.
    useEmbedded("  " + database + "  ");
    edit("lblport")->setText(QStringLiteral("  3050"));
    click("btnConnect");
    EXPECT_TRUE(takeMessages().empty());
    EXPECT_EQ(buttons(), (Buttons{false, true, true, false}));
}

TEST_F(MainWindow, RejectedPreviewLeavesExportDisabledAndTheGridEmpty) {
    // A database without the LUMO tables: the server rejects the sales query.
    createDatabase(dir.file("other.fdb"), {fixturePath("column_types.sql")});
    show();
    useEmbedded(dir.file("other.fdb"));
    click("btnConnect");
    ASSERT_EQ(buttons(), (Buttons{false, true, true, false}));

    click("btnPreview");
    auto shown = takeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_EQ(shown[0].caption, "Kelta Exporter - Lumo To Kelta");
    EXPECT_TRUE(shown[0].text.contains("Table unknown")) << shown[0];
    EXPECT_EQ(rows()->rowCount(), 0);
    EXPECT_EQ(buttons(), (Buttons{false, true, true, false}));
}

TEST_F(MainWindow, TabMovesThroughTheExportPanelInItsOrder) {
    const std::string database = copyOfDemoDatabase(dir);
    show();
    useEmbedded(database);
    setRange(kYearStart, kYearEnd);
    click("btnConnect");
    click("btnPreview");  // every action button enabled
    ASSERT_TRUE(button("btnExport")->isEnabled());

    // Connect is disabled while connected; the chain starts behind it.
    edit("lbldb")->setFocus(Qt::OtherFocusReason);
    const std::vector<QString> expected{
        "lbldb",    "lbluser", "lblpassw", "lblport",   "btnDisconnect", "lblserver",
        "lbldll",     "btnPreview", "lbltgl1", "lbltgl2", "lblnoinv", "lblsls",        "btnExport",
        "lblseparate", "lbldirektori", "lblmasterbarang", "gridExport"};  // "Direct Native" is disabled
    std::vector<QString> order{QApplication::focusWidget()->objectName()};
    while (order.size() < expected.size()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(order, expected);
}

TEST_F(MainWindow, ResizingKeepsTheControlsInPlaceAndGivesTheGridTheRest) {
    show();
    QWidget* panel3 = control<QWidget>("Panel3");
    QWidget* panel1 = control<QWidget>("Panel1");
    const QPoint connectAt = button("btnConnect")->pos();
    const QRect gridBefore = grid()->geometry();

    window->resize(window->width() + 200, window->height() + 150);
    QTest::qWait(50);
    EXPECT_EQ(panel1->height(), 41);
    EXPECT_EQ(panel3->height(), 284);
    EXPECT_EQ(panel1->width(), window->width());
    EXPECT_EQ(button("btnConnect")->pos(), connectAt);
    EXPECT_EQ(grid()->width(), gridBefore.width() + 200);
    EXPECT_EQ(grid()->height(), gridBefore.height() + 150);
    EXPECT_EQ(grid()->verticalHeader()->defaultSectionSize(), 24);
}

// The screenshot tour reacts to an environment variable (it connects, previews, saves the settings and
// closes the window): only a documentation build carries it.
TEST(DesktopProgram, CarriesNoScreenshotTourUnlessBuiltForTheDocumentation) {
    const std::string program = readFile(KELTA_DESKTOP_PROGRAM);
    ASSERT_GT(program.size(), 100000u);
#ifdef KELTA_SCREENSHOT_TOUR
    EXPECT_NE(program.find("KELTA_SCREENSHOT_DIR"), std::string::npos);
#else
    EXPECT_EQ(program.find("KELTA_SCREENSHOT_DIR"), std::string::npos);
#endif
}

}  // namespace
}  // namespace kelta::test

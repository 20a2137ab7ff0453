// The main window under test: its own settings file, message boxes and the file manager caught by
// hooks, and a LUMO demo database opened with the embedded engine.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../integration/firebird_fixture.h"
#include "gui/file_manager.h"
#include "gui/message_boxes.h"
#include "gui/unExport_LUMO_KELTA.h"

// QStrings in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kelta::test {

// A demo database of 300 invoice lines in 2026: the one the test run made (KELTA_GUI_TEST_DB), else
// one made for this process.
inline const std::string& demoDatabase() {
    static const std::string path = [] {
        if (const char* given = std::getenv("KELTA_GUI_TEST_DB"); given && *given) return std::string(given);
        static TempDir dir;
        const std::string db = dir.file("demo.fdb");
        const std::string cmd = std::string(KELTA_SOURCE_DIR) + "/scripts/make-demo-db '" + db + "' 300 >/dev/null";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "make-demo-db failed";
        return db;
    }();
    return path;
}

// A copy of the demo database in `dir`: the embedded engine holds a database file for one process,
// and the tests run side by side.
inline std::string copyOfDemoDatabase(const TempDir& dir) {
    const std::string copy = dir.file("lumo.fdb");
    std::filesystem::copy_file(demoDatabase(), copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

struct Message {
    gui::MessageKind kind;
    QString caption;
    QString text;
};

inline std::ostream& operator<<(std::ostream& out, const Message& m) {
    return out << static_cast<int>(m.kind) << " [" << m.caption.toStdString() << "] " << m.text.toStdString();
}

// The enabled state of the four action buttons.
struct Buttons {
    bool connect, disconnect, preview, exportCsv;
    friend bool operator==(const Buttons&, const Buttons&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Buttons& b) {
    return out << "{connect " << b.connect << ", disconnect " << b.disconnect << ", preview " << b.preview
               << ", export " << b.exportCsv << "}";
}

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        gui::setMessageHook([this](gui::MessageKind kind, const QString& caption, const QString& text) {
            messages.push_back({kind, caption, text});
        });
        gui::setFileManagerHook([this](const QString& path) { shownFiles.push_back(path); });
        window = std::make_unique<gui::TfrmExport_LUMO_KELTA>();
        window->setSettingsPath(settingsFile);
    }

    void TearDown() override {
        window.reset();
        gui::setMessageHook({});
        gui::setFileManagerHook({});
    }

    // Shows the window (its first show reads the settings) and gives it the keyboard focus.
    void show() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    template <typename T>
    T* control(const char* name) const {
        T* widget = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no control " << name;
        return widget;
    }
    QLineEdit* edit(const char* name) const { return control<QLineEdit>(name); }
    QPushButton* button(const char* name) const { return control<QPushButton>(name); }
    QTableView* grid() const { return control<QTableView>("gridExport"); }
    QAbstractItemModel* rows() const { return grid()->model(); }

    // Presses a button with the mouse, as the operator does (the focus moves to it first).
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    Buttons buttons() const {
        return {button("btnConnect")->isEnabled(), button("btnDisconnect")->isEnabled(),
                button("btnPreview")->isEnabled(), button("btnExport")->isEnabled()};
    }

    // The connection fields for the embedded engine on `database`.
    void useEmbedded(const std::string& database) {
        edit("lbldb")->setText(QString::fromStdString(database));
        edit("lblserver")->setText(QString());
        edit("lblport")->setText(QStringLiteral("3050"));
        edit("lbluser")->setText(QStringLiteral("SYSDBA"));
        edit("lblpassw")->setText(QString());
        edit("lbldll")->setText(QStringLiteral("libfbclient.so.2"));
    }

    void setRange(QDate first, QDate last) {
        control<QDateEdit>("lbltgl1")->setDate(first);
        control<QDateEdit>("lbltgl2")->setDate(last);
    }

    // The texts of the message boxes shown so far, and forgets them.
    std::vector<Message> takeMessages() { return std::exchange(messages, {}); }

    TempDir dir;
    std::string settingsFile = dir.file("Kelta_Export_LUMO_KELTA.ini");
    std::unique_ptr<gui::TfrmExport_LUMO_KELTA> window;
    std::vector<Message> messages;
    std::vector<QString> shownFiles;
};

inline const QDate kYearStart(2026, 1, 1);
inline const QDate kYearEnd(2026, 12, 31);

}  // namespace kelta::test

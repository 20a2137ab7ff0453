// The release window: shows the release URL, a log line per step of the release check and the
// download's progress; with a verified update it writes and starts the replacement script and ends
// the program. The check itself is update::ReleaseCheck.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "update/release_check.h"

class QTimer;

namespace Ui {
class TfrmCekRelease;
}

namespace kelta::gui {

class TfrmCekRelease : public QDialog {
    Q_OBJECT

public:
    // What a release window works with. forProgram() gives the running program's values.
    struct Setup {
        std::string programPath;    // the program file to replace
        std::string updatePath;     // the update file; empty: beside the program, extension ".new"
        std::string url;            // the URL field's start value
        std::string publicKey;      // the publisher's key (32 raw bytes); empty verifies nothing
        std::function<void()> endProgram;  // ends the program once the script runs

        // The running program, the release URL of the build or of section "release" of
        // `settingsFile`, the compiled-in key, and an end of the application's event loops.
        static Setup forProgram(const std::string& settingsFile);
    };

    TfrmCekRelease(QWidget* owner, Setup setup);
    ~TfrmCekRelease() override;

    // Replaces the setup before the window is shown (tests point it at their own files and server).
    void configure(Setup setup);

    update::ReleaseCheck& check() { return *m_check; }

public slots:
    void btnCekReleaseClick();

private slots:
    void btnTutupClick();
    void timerCekTimer();
    void timerTutupTimer();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void AddLog(const std::string& message);
    void addPlainLine(const std::string& text);
    void replaceProgram();

    std::unique_ptr<Ui::TfrmCekRelease> ui;
    QTimer* timerCek = nullptr;
    QTimer* timerTutup = nullptr;
    Setup m_setup;
    std::unique_ptr<update::ReleaseCheck> m_check;
    bool m_shown = false;
};

// The release window that is open now, or nullptr.
extern TfrmCekRelease* frmCekRelease;

// Called with each new release window before it is shown; false keeps it from being shown. Tests
// set one to configure the window or to keep it closed. An empty function shows every window.
using ReleaseWindowHook = std::function<bool(TfrmCekRelease&)>;
void setReleaseWindowHook(ReleaseWindowHook hook);

// Creates a release window owned by `owner`, shows it modally and destroys it when it closes.
void showReleaseWindow(QWidget* owner, const std::string& settingsFile);

}  // namespace kelta::gui

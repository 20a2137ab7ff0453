/*
 * Shows the release window modally and runs one release check through it. showReleaseWindow builds
 * the window from Setup::forProgram, publishes it in frmCekRelease while it lives, lets an
 * installed hook configure or veto it, then runs exec. The constructor wires the buttons and two
 * single-shot timers, and configure() hands update::ReleaseCheck callbacks through which it writes
 * log lines, moves the progress bar and enables the check button. At the first show the update
 * file path is set and timerCek starts the check a second later. The outcome either starts
 * timerTutup, which closes the window two seconds later, or fills and starts the replacement
 * script and ends the program.
 */
#include "gui/unCekRelease.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <ctime>
#include <filesystem>

#include "error.h"
#include "format/format_settings.h"
#include "format/renderers.h"
#include "gui/ansi_text.h"
#include "gui/message_boxes.h"
#include "local_clock.h"
#include "platform/platform.h"
#include "ui_unCekRelease.h"
#include "update/self_replace.h"

namespace kelta::gui {

// Non-null only while showReleaseWindow runs; the Forget guard there clears it on each return,
// including the hook's veto.
TfrmCekRelease* frmCekRelease = nullptr;

namespace {

// A function-local static, so the hook exists from its first use whatever the order of static
// initialisation.
ReleaseWindowHook& releaseWindowHook() {
    static ReleaseWindowHook hook;
    return hook;
}

}  // namespace

void setReleaseWindowHook(ReleaseWindowHook hook) { releaseWindowHook() = std::move(hook); }

void showReleaseWindow(QWidget* owner, const std::string& settingsFile) {
    std::unique_ptr<TfrmCekRelease> window =
        std::make_unique<TfrmCekRelease>(owner, TfrmCekRelease::Setup::forProgram(settingsFile));
    frmCekRelease = window.get();
    // Declared after window, so it is destroyed first: frmCekRelease is already null when the
    // window's destructor runs.
    struct Forget {
        ~Forget() { frmCekRelease = nullptr; }
    } forget;
    // A hook that returns false ends the call here, and the window is destroyed without having
    // been shown.
    if (const ReleaseWindowHook& hook = releaseWindowHook(); hook && !hook(*window)) return;
    window->exec();
}

TfrmCekRelease::Setup TfrmCekRelease::Setup::forProgram(const std::string& settingsFile) {
    Setup setup;
    setup.programPath = platform::programPath();
    setup.url = update::configuredReleaseUrl(settingsFile);
    setup.publicKey = update::configuredPublicKey();
    // Ends every event loop: the modal display, then the main one. The main window's close request
    // does not run, so the settings are not saved on this way out.
    setup.endProgram = [] { QCoreApplication::exit(0); };
    return setup;
}

TfrmCekRelease::TfrmCekRelease(QWidget* owner, Setup setup)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmCekRelease>()) {
    ui->setupUi(this);
    resize(796, 320);
    ui->lblfile->setVisible(false);
    // The hidden lblfile box holds the script template; replaceProgram fills it from there and
    // writes the result back.
    ui->lblfile->setPlainText(fromLocalText(update::scriptTemplate()));

    timerCek = new QTimer(this);
    timerCek->setObjectName(QStringLiteral("timerCek"));
    timerCek->setInterval(1000);
    timerCek->setTimerType(Qt::PreciseTimer);  // coarse timers may fire up to 5% early
    timerCek->setSingleShot(true);
    timerTutup = new QTimer(this);
    timerTutup->setObjectName(QStringLiteral("timerTutup"));
    timerTutup->setInterval(2000);
    timerTutup->setTimerType(Qt::PreciseTimer);
    timerTutup->setSingleShot(true);

    connect(ui->btnCekRelease, &QPushButton::clicked, this, &TfrmCekRelease::btnCekReleaseClick);
    connect(ui->btnTutup, &QPushButton::clicked, this, &TfrmCekRelease::btnTutupClick);
    connect(timerCek, &QTimer::timeout, this, &TfrmCekRelease::timerCekTimer);
    connect(timerTutup, &QTimer::timeout, this, &TfrmCekRelease::timerTutupTimer);

    // Runs after setupUi because its callbacks reach ui->progressbar, ui->lblLog and
    // ui->btnCekRelease.
    configure(std::move(setup));
}

TfrmCekRelease::~TfrmCekRelease() = default;

// Each call builds a new ReleaseCheck, so an FNewFileName set on the old one is gone; FormShow
// sets it again at the first show.
void TfrmCekRelease::configure(Setup setup) {
    m_setup = std::move(setup);
    update::ReleaseCheck::Events events;
    events.addLog = [this](const std::string& message) { AddLog(message); };
    events.addLine = [this](const std::string& text) { addPlainLine(text); };
    events.setProgress = [this](int position) {
        ui->progressbar->setValue(position);
        // repaint paints the bar at once, since check() runs inside the slot and the event loop
        // does not turn until it returns.
        ui->progressbar->repaint();
    };
    events.setCheckEnabled = [this](bool enabled) { ui->btnCekRelease->setEnabled(enabled); };
    m_check = std::make_unique<update::ReleaseCheck>(m_setup.programPath, m_setup.publicKey, std::move(events));
    ui->lblurl->setText(fromLocalText(m_setup.url));
}

void TfrmCekRelease::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // showEvent runs at every show; m_shown keeps FormShow to the first.
    if (m_shown) return;
    m_shown = true;
    FormShow();
}

void TfrmCekRelease::FormShow() {
    // An empty updatePath falls back to the path update::updateFilePathFor derives from the
    // program path.
    m_check->FNewFileName =
        m_setup.updatePath.empty() ? update::updateFilePathFor(m_setup.programPath) : m_setup.updatePath;
    timerCek->start();
}

void TfrmCekRelease::timerCekTimer() {
    timerCek->stop();
    btnCekReleaseClick();
}

// The URL is read from lblurl at each press, so an edited URL is the one checked. UpdateFileStuck
// and UpdateMissing leave the window open with its log; an exception goes to the error box and the
// window stays.
void TfrmCekRelease::btnCekReleaseClick() {
    try {
        switch (m_check->check(toLocalText(ui->lblurl->text()))) {
            case update::ReleaseCheck::Outcome::NothingToInstall:
                timerTutup->start();
                break;
            case update::ReleaseCheck::Outcome::UpdateReady:
                replaceProgram();
                break;
            case update::ReleaseCheck::Outcome::UpdateFileStuck:
            case update::ReleaseCheck::Outcome::UpdateMissing:
                break;
        }
    } catch (const std::exception& e) {
        showErrorBox(this, e.what());
    }
}

void TfrmCekRelease::replaceProgram() {
    // The filled script replaces the template in lblfile, so a later call would fill text that is
    // already filled.
    const std::string filled =
        update::fillScript(toLocalText(ui->lblfile->toPlainText()), m_setup.programPath, m_check->FNewFileName);
    ui->lblfile->setPlainText(fromLocalText(filled));
    m_check->startReplacement(filled);
    // With forProgram's setup this exits every event loop, so exec() in showReleaseWindow returns.
    if (m_setup.endProgram) m_setup.endProgram();
}

void TfrmCekRelease::btnTutupClick() {
    // Both ways out, this one and reject(), set FClosing before the window closes.
    m_check->FClosing = true;
    close();
}

void TfrmCekRelease::reject() {
    // Escape (and a close request of the window manager) closes the window as "Tutup" does.
    m_check->FClosing = true;
    QDialog::reject();
}

// The close for NothingToInstall, two seconds after the check ended.
void TfrmCekRelease::timerTutupTimer() { close(); }

void TfrmCekRelease::AddLog(const std::string& message) {
    // The time text follows the process format settings that the main window sets at its first
    // show.
    const std::string time = format::LongTimeText(localNow().time, format::processSettings());
    addPlainLine("[" + time + "] " + message);
}

void TfrmCekRelease::addPlainLine(const std::string& text) { ui->lblLog->appendPlainText(fromLocalText(text)); }

}  // namespace kelta::gui

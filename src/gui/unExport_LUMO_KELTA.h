// The main window: connection fields, filters, preview grid and export, and the tools pages for the
// alias file and the embedded client library. The controls come from unExport_LUMO_KELTA.ui and carry
// the names the handlers use (lbldb, btnConnect, gridExport, ...).
#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "db/connection.h"
#include "settings/settings_file.h"

class QLineEdit;
class QTimer;

namespace Ui {
class TfrmExport_LUMO_KELTA;
}

namespace kelta::gui {

class ResultSetModel;

class TfrmExport_LUMO_KELTA : public QWidget {
    Q_OBJECT

public:
    explicit TfrmExport_LUMO_KELTA(QWidget* parent = nullptr);
    ~TfrmExport_LUMO_KELTA() override;

    // Reads and writes the settings at `path` instead of the file beside the program (tests keep their
    // settings in a folder of their own). Empty: the file beside the program, worked out at every use.
    void setSettingsPath(std::string path) { m_settingsPath = std::move(path); }

    // The settings file that LoadIt and SaveIt use now (`create`: make its per-user folder when that
    // is where it lives, before a save).
    std::string settingsPath(bool create = false) const;

private slots:
    void btnConnectClick();
    void btnDisconnectClick();
    void btnPreviewClick();
    void btnExportClick();
    void btnCekReleaseClick();
    void timerCekReleaseTimer();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    bool FormCloseQuery();
    void FConnectionBeforeConnect();
    void FConnectionAfterConnect();
    void FConnectionAfterDisconnect();
    void tblexportAfterOpen(const db::Query& sender);
    void tblexportAfterClose(const db::Query& sender);

    // The eight saved fields, read from and written to the settings file.
    void LoadIt();
    void SaveIt();
    settings::SettingsValues savedFields() const;
    void setSavedFields(const settings::SettingsValues& values);

    // Runs an operator action; an error it raises ends it and goes to the error box. False then.
    bool guarded(const std::function<void()>& action);

    std::array<QLineEdit*, 8> savedFieldEdits() const;
    bool isSavedField(const QObject* object) const;
    void setDesignState();
    void moveToNextCell();

    std::unique_ptr<Ui::TfrmExport_LUMO_KELTA> ui;

    bool FFormClosing = false;
    std::string FIniName;
    std::string m_settingsPath;
    std::string m_passwordNotSaved;  // why the last save kept the password on file, as last told
    bool m_firstShowDone = false;

    // Declared in this order so that the queries go before the connection they belong to.
    db::Connection FConnection;
    db::Query tblexport{FConnection};
    db::Query tblmaster{FConnection};

    ResultSetModel* dsexport = nullptr;  // the grid's rows: those of tblexport
    QTimer* timerCekRelease = nullptr;
};

}  // namespace kelta::gui

/*
 * Main window that loads the operator's connection and folder fields from a settings file at the
 * first show and saves them when one of them loses focus to another control and when the window
 * closes. Connect opens FConnection: its beforeConnect callback copies the fields into the
 * connection parameters, and its after-callbacks enable and disable the buttons. Preview runs the
 * sales detail query into tblexport, which the grid shows through dsexport. Export writes the
 * sales detail file from those rows, then runs tblmaster and writes the product master workbook. A
 * timer opens the release window half a second after the first show or after the Cek Release
 * button.
 */
#include "gui/unExport_LUMO_KELTA.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "error.h"
#include "export/product_master.h"
#include "export/sales_detail.h"
#include "format/format_settings.h"
#include "gui/ansi_text.h"
#include "gui/file_manager.h"
#include "gui/message_boxes.h"
#include "gui/myUtil.h"
#include "gui/result_set_model.h"
#include "gui/unCekRelease.h"
#include "local_clock.h"
#include "platform/platform.h"
#include "query/filters.h"
#include "query/templates.h"
#include "ui_unExport_LUMO_KELTA.h"

namespace kelta::gui {

namespace {

// Pixels per grid row and for the column header.
constexpr int kGridRowHeight = 24;

// Progress bars take int, so a count above INT_MAX is shown as INT_MAX.
int clampToInt(std::size_t n) { return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

Date dateOf(const QDateEdit* field) {
    const QDate d = field->date();
    return Date{d.year(), d.month(), d.day()};
}


// The wait cursor for as long as a database or file operation blocks the window.
class BusyCursor {
public:
    // Override cursors stack: each destructor pops only the cursor its own constructor pushed, so
    // nested BusyCursors are undone in order.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// While rows arrive, the progress bar shows their number; afterwards it is as it was.
class FetchCounter {
public:
    // Saves the bar's range, value, format and text visibility for the destructor to restore. Each
    // callback sets the range to 0..0, which shows a busy bar with the row count as its text, e.g.
    // "1500" after 1500 rows, repainted now because the rows arrive inside open() on the GUI
    // thread.
    FetchCounter(QProgressBar* bar, db::Query& query)
        : m_bar(bar), m_query(query), m_min(bar->minimum()), m_max(bar->maximum()), m_value(bar->value()),
          m_format(bar->format()), m_textVisible(bar->isTextVisible()) {
        m_query.fetchProgress = [this](std::size_t rows) {
            m_bar->setRange(0, 0);
            m_bar->setFormat(QString::number(static_cast<qulonglong>(rows)));
            m_bar->setTextVisible(true);
            m_bar->repaint();
        };
    }
    ~FetchCounter() {
        // Cleared first because the callback captures this and must not run once this object is
        // gone.
        m_query.fetchProgress = nullptr;
        m_bar->setTextVisible(m_textVisible);
        m_bar->setFormat(m_format);
        m_bar->setRange(m_min, m_max);
        m_bar->setValue(m_value);
    }
    FetchCounter(const FetchCounter&) = delete;
    FetchCounter& operator=(const FetchCounter&) = delete;

private:
    QProgressBar* m_bar;
    db::Query& m_query;
    int m_min, m_max, m_value;
    QString m_format;
    bool m_textVisible;
};

// The lines of a text file read as 8-bit text; a line ends at CR, LF or CR LF.
std::vector<std::string> readTextFileLines(const std::string& path) {
    // The size check gives the short "Tidak ada file" message before any open is tried.
    if (!platform::fileSize(path)) throw Error("Tidak ada file " + path);
    std::ifstream in(path, std::ios::binary);  // read access only: other readers go on reading
    if (!in) {
        std::error_code ec;
        const std::string full = std::filesystem::absolute(path, ec).string();
        // Names the absolute path when it can be worked out, otherwise the path as given.
        throw Error("Cannot open file \"" + (ec ? path : full) + "\". " + std::strerror(errno));
    }
    // Read whole in binary so that CR characters reach splitLines, which treats CR, LF and CR LF
    // alike.
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return query::splitLines(content);
}

}  // namespace

TfrmExport_LUMO_KELTA::TfrmExport_LUMO_KELTA(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfrmExport_LUMO_KELTA>()) {
    ui->setupUi(this);
    // The controls are laid out for "MS Sans Serif" at 8 points; where that font is missing, sans serif
    // fonts of about its width keep the captions within their places.
    QFont designFont = font();
    designFont.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                            QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed")});
    setFont(designFont);
    // Design values come first; LoadIt at the first show replaces those that the settings file
    // holds.
    setDesignState();

    // The grid: row numbers in the vertical header, rows of a fixed height, columns the operator sizes.
    dsexport = new ResultSetModel(this);
    dsexport->setObjectName(QStringLiteral("dsexport"));
    QTableView* grid = ui->gridExport;
    grid->setModel(dsexport);
    // A minimum of 1 keeps a style's larger minimum section size from overriding the 24-pixel row
    // height.
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setFixedHeight(kGridRowHeight);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setHighlightSections(false);
    // The grid is filtered for Enter and the two date fields for Tab; see eventFilter.
    grid->installEventFilter(this);
    ui->lbltgl1->installEventFilter(this);
    ui->lbltgl2->installEventFilter(this);

    // The release check's timer: started at the first show and by "Cek Release"; opens the release window.
    timerCekRelease = new QTimer(this);
    timerCekRelease->setObjectName(QStringLiteral("timerCekRelease"));
    timerCekRelease->setInterval(500);
    timerCekRelease->setTimerType(Qt::PreciseTimer);  // coarse timers may fire up to 5% early
    timerCekRelease->setSingleShot(true);
    connect(timerCekRelease, &QTimer::timeout, this, &TfrmExport_LUMO_KELTA::timerCekReleaseTimer);

    connect(ui->btnConnect, &QPushButton::clicked, this, &TfrmExport_LUMO_KELTA::btnConnectClick);
    connect(ui->btnDisconnect, &QPushButton::clicked, this, &TfrmExport_LUMO_KELTA::btnDisconnectClick);
    connect(ui->btnPreview, &QPushButton::clicked, this, &TfrmExport_LUMO_KELTA::btnPreviewClick);
    connect(ui->btnExport, &QPushButton::clicked, this, &TfrmExport_LUMO_KELTA::btnExportClick);
    connect(ui->btnCekRelease, &QPushButton::clicked, this, &TfrmExport_LUMO_KELTA::btnCekReleaseClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmExport_LUMO_KELTA::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TfrmExport_LUMO_KELTA::Button2Click);

    // These callbacks capture this; the destructor clears them before any member is destroyed.
    FConnection.beforeConnect = [this] { FConnectionBeforeConnect(); };
    FConnection.afterConnect = [this] { FConnectionAfterConnect(); };
    FConnection.afterDisconnect = [this] { FConnectionAfterDisconnect(); };
    // Both queries share the handlers, which tell them apart by sender: either one enables Export,
    // and only tblexport feeds the grid.
    for (db::Query* q : {&tblexport, &tblmaster}) {
        q->afterOpen = [this, q] { tblexportAfterOpen(*q); };
        q->afterClose = [this, q] { tblexportAfterClose(*q); };
    }

    // Leaving any of the eight saved fields saves them all.
    for (QLineEdit* field : savedFieldEdits()) field->installEventFilter(this);
}

std::array<QLineEdit*, 8> TfrmExport_LUMO_KELTA::savedFieldEdits() const {
    return {ui->lbldb, ui->lbluser, ui->lblpassw, ui->lblport, ui->lblserver, ui->lbldll, ui->lblseparate,
            ui->lbldirektori};
}

bool TfrmExport_LUMO_KELTA::isSavedField(const QObject* object) const {
    for (const QLineEdit* field : savedFieldEdits())
        if (field == object) return true;
    return false;
}

// The members are destroyed after this body in reverse order of declaration: tblmaster, tblexport,
// then FConnection.
TfrmExport_LUMO_KELTA::~TfrmExport_LUMO_KELTA() {
    // From here on no connection or query event may reach a control: the connection and the queries
    // close silently as they are destroyed.
    FConnection.beforeConnect = nullptr;
    FConnection.afterConnect = nullptr;
    FConnection.afterDisconnect = nullptr;
    for (db::Query* q : {&tblexport, &tblmaster}) {
        q->afterOpen = nullptr;
        q->afterClose = nullptr;
        q->fetchProgress = nullptr;
    }
    // Detaching the grid and emptying the model before tblexport is destroyed keeps the model from
    // pointing at that query's result once it is gone.
    ui->gridExport->setModel(nullptr);
    dsexport->clear();
}

void TfrmExport_LUMO_KELTA::setDesignState() {
    setSavedFields(settings::SettingsValues::designValues());
    const QDate today = QDate::currentDate();
    ui->lbltgl1->setDate(today);
    ui->lbltgl2->setDate(today);
    ui->lblfilealias->setText(fromLocalText(platform::defaultAliasesPath()));
    ui->Label10->setText(QStringLiteral("cek file aliases.conf biasanya terdapat di ") +
                         fromLocalText(platform::usualAliasesFolder()));
    ui->lblprogress->setRange(0, 100);
    ui->lblprogress->setValue(0);
}

// An explicit path wins. Otherwise the file lies in the program folder, named from FIniName once
// FormShow has set it, or from the program's file name before then.
std::string TfrmExport_LUMO_KELTA::settingsPath() const {
    if (!m_settingsPath.empty()) return m_settingsPath;
    const std::string iniName =
        FIniName.empty() ? settings::iniNameFor(platform::fileNameOf(platform::programPath())) : FIniName;
    return platform::programDir() + iniName;
}

// Only std::exception is caught; the error box is shown before false is returned.
bool TfrmExport_LUMO_KELTA::guarded(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        showErrorBox(this, e.what());
    }
    return false;
}

// ---- Start, close and the events that set the buttons --------------------------------------------

void TfrmExport_LUMO_KELTA::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // showEvent runs at every show; m_firstShowDone keeps centring and FormShow to the first.
    if (m_firstShowDone) return;
    m_firstShowDone = true;
    // Centred only as a top-level window; placed inside another widget it stays where the layout
    // puts it.
    if (isWindow()) {
        if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    }
    FormShow();
}

void TfrmExport_LUMO_KELTA::FormShow() {
    FIniName = settings::iniNameFor(platform::fileNameOf(platform::programPath()));
    ui->PageControl1->setCurrentIndex(0);
    FFormClosing = false;
    // Set before LoadIt and before any date, time or number is formatted, so the grid, the export
    // and the release log all use these settings.
    format::setProcessSettings(format::processFormatSettings(format::regionalFormatSettings()));
    // A failed load shows the error box, and the release timer still starts.
    guarded([this] { LoadIt(); });
    timerCekRelease->start();
}

void TfrmExport_LUMO_KELTA::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

bool TfrmExport_LUMO_KELTA::FormCloseQuery() {
    // FFormClosing is set only after a successful save; a failed save keeps the window open and
    // the buttons live.
    if (!guarded([this] { SaveIt(); })) return false;  // the window stays open
    FFormClosing = true;
    return true;
}

void TfrmExport_LUMO_KELTA::FConnectionAfterConnect() {
    ui->btnConnect->setEnabled(false);
    ui->btnDisconnect->setEnabled(true);
    ui->btnPreview->setEnabled(true);
    // Export waits until a preview opens a query.
    ui->btnExport->setEnabled(false);
}

void TfrmExport_LUMO_KELTA::FConnectionAfterDisconnect() {
    // Once the window is closing, a disconnect leaves the buttons as they are.
    if (FFormClosing) return;
    ui->btnConnect->setEnabled(true);
    ui->btnDisconnect->setEnabled(false);
    ui->btnPreview->setEnabled(false);
    ui->btnExport->setEnabled(false);
}

void TfrmExport_LUMO_KELTA::tblexportAfterOpen(const db::Query& sender) {
    // Opening tblmaster during an export also enables Export.
    ui->btnExport->setEnabled(true);
    if (&sender == &tblexport) dsexport->setResultSet(&tblexport.result(), format::processSettings());
}

void TfrmExport_LUMO_KELTA::tblexportAfterClose(const db::Query& sender) {
    ui->btnExport->setEnabled(false);
    if (&sender == &tblexport) dsexport->clear();
}

bool TfrmExport_LUMO_KELTA::eventFilter(QObject* watched, QEvent* event) {
    // A failed save only shows the error box; the focus still moves.
    if (event->type() == QEvent::FocusOut && isSavedField(watched)) {
        // Only a move of the focus to another control counts as leaving the field, not the window
        // losing the focus to another window, a message box or a context menu.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) guarded([this] { SaveIt(); });
    } else if (event->type() == QEvent::KeyPress && watched == ui->gridExport) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter moves to the next cell in place of the grid's own handling; returning true
        // consumes the key.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            moveToNextCell();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress && (watched == ui->lbltgl1 || watched == ui->lbltgl2)) {
        // Tab leaves a date field, as it leaves every other field, instead of walking its day, month
        // and year.
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        // Tab with Ctrl or Alt keeps the date field's own handling. Backtab and Shift+Tab move
        // backwards, plain Tab forwards.
        if (!(keyEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            if (keyEvent->key() == Qt::Key_Backtab ||
                (keyEvent->key() == Qt::Key_Tab && (keyEvent->modifiers() & Qt::ShiftModifier)))
                return focusPreviousChild();
            if (keyEvent->key() == Qt::Key_Tab) return focusNextChild();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmExport_LUMO_KELTA::moveToNextCell() {
    QTableView* grid = ui->gridExport;
    const int rows = dsexport->rowCount(), columns = dsexport->columnCount();
    // For example, with 3 rows and 4 columns the cell (1,3) moves to (2,0), (2,3) stays where it
    // is, and no current cell gives (0,0).
    if (rows == 0 || columns == 0) return;
    QModelIndex current = grid->currentIndex();
    int row = current.isValid() ? current.row() : 0;
    int column = current.isValid() ? current.column() + 1 : 0;
    if (column >= columns) {
        if (row + 1 >= rows) return;
        column = 0;
        ++row;
    }
    grid->setCurrentIndex(dsexport->index(row, column));
}

// ---- Settings --------------------------------------------------------------------------------------

settings::SettingsValues TfrmExport_LUMO_KELTA::savedFields() const {
    settings::SettingsValues v;
    v.lblserver = toLocalText(ui->lblserver->text());
    v.lbluser = toLocalText(ui->lbluser->text());
    v.lblpassw = toLocalText(ui->lblpassw->text());
    v.lbldirektori = toLocalText(ui->lbldirektori->text());
    v.lblseparate = toLocalText(ui->lblseparate->text());
    v.lblport = toLocalText(ui->lblport->text());
    v.lbldb = toLocalText(ui->lbldb->text());
    v.lbldll = toLocalText(ui->lbldll->text());
    return v;
}

void TfrmExport_LUMO_KELTA::setSavedFields(const settings::SettingsValues& v) {
    ui->lblserver->setText(fromLocalText(v.lblserver));
    ui->lbluser->setText(fromLocalText(v.lbluser));
    ui->lblpassw->setText(fromLocalText(v.lblpassw));
    ui->lbldirektori->setText(fromLocalText(v.lbldirektori));
    ui->lblseparate->setText(fromLocalText(v.lblseparate));
    ui->lblport->setText(fromLocalText(v.lblport));
    ui->lbldb->setText(fromLocalText(v.lbldb));
    ui->lbldll->setText(fromLocalText(v.lbldll));
}

void TfrmExport_LUMO_KELTA::LoadIt() {
    // The fields' current values act as the defaults for any key the file does not hold.
    settings::SettingsValues values = savedFields();
    settings::LoadIt(settingsPath(), values);
    setSavedFields(values);
}

// All eight fields are written together, whichever one lost the focus.
void TfrmExport_LUMO_KELTA::SaveIt() { settings::SaveIt(settingsPath(), savedFields()); }

// ---- Connection ------------------------------------------------------------------------------------

void TfrmExport_LUMO_KELTA::btnConnectClick() {
    // Any open connection is closed first; a failure there stops the connect after the error box.
    if (!guarded([this] { FConnection.close(); })) return;
    // Any error of the open, the copy of the fields included, goes unchanged to the plain box.
    std::optional<std::string> failure;
    {
        BusyCursor busy;
        try {
            FConnection.open();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (failure) showPlainBox(this, *failure);
}

void TfrmExport_LUMO_KELTA::btnDisconnectClick() {
    guarded([this] { FConnection.close(); });
}

void TfrmExport_LUMO_KELTA::FConnectionBeforeConnect() {
    // Runs inside FConnection.open(), so each connect uses the fields as they stand at that
    // moment; lbldll is passed as a path.
    db::copyConnectionFields(FConnection.params, toLocalText(ui->lbldb->text()), toLocalText(ui->lbluser->text()),
                             toLocalText(ui->lblpassw->text()), toLocalText(ui->lblport->text()),
                             toLocalText(ui->lblserver->text()), toLocalPath(ui->lbldll->text()));
}

// ---- Preview and export ----------------------------------------------------------------------------

void TfrmExport_LUMO_KELTA::btnPreviewClick() {
    guarded([this] {
        const Date first = dateOf(ui->lbltgl1), last = dateOf(ui->lbltgl2);
        // The filters meet the stored 8-bit texts, so they are compared in the database's code page.
        const std::string invoicePattern = toWindows1252(ui->lblnoinv->text());
        const std::string salesmanCode = toWindows1252(ui->lblsls->text());

        // Closing fires afterClose, which empties the grid and disables Export before the new SQL
        // is set.
        tblexport.close();
        // The query template's lines are joined and the date range, invoice pattern and salesman
        // code applied.
        tblexport.sql = query::ApplyFilters(query::joinLines(query::sql_penjualan_detail()), first, last,
                                            invoicePattern, salesmanCode);
        {
            BusyCursor busy;
            // Declared after the busy cursor, so the counter restores the bar first and both are
            // undone before the information box.
            FetchCounter counter(ui->lblprogress, tblexport);
            tblexport.open();
        }
        if (tblexport.recordCount() < 1) ShowInformation("Tidak ada data");
    });
}

void TfrmExport_LUMO_KELTA::btnExportClick() {
    guarded([this] {
        const format::FormatSettings& process = format::processSettings();
        // The writers take both the process settings and the system defaults.
        const format::FormatSettings system = format::systemDefaultFormatSettings();
        const std::string folder = toLocalPath(ui->lbldirektori->text());
        const Date first = dateOf(ui->lbltgl1), last = dateOf(ui->lbltgl2);
        QProgressBar* progress = ui->lblprogress;

        // The sales detail file: the rows of the last preview.
        {
            BusyCursor busy;
            exporter::SalesDetailRequest request{folder, toWindows1252(ui->lblseparate->text()), first, last,
                                                 localNow().time};
            exporter::writeSalesDetail(tblexport, request, process, system,
                                       [progress](std::size_t position, std::size_t maximum) {
                                           // The maximum is set at each call, e.g. position 600 of
                                           // 1200 shows the bar half full.
                                           progress->setMaximum(clampToInt(maximum));
                                           progress->setValue(clampToInt(position));
                                       });
            // Fills the bar whatever position the callback reported last.
            progress->setValue(progress->maximum());
        }
        // The walk through the rows ends on the last one, and the grid shows it as current.
        if (int rows = dsexport->rowCount(); rows > 0) {
            const QModelIndex current = ui->gridExport->currentIndex();
            // Moves to the last row and keeps the current column, or column 0 when there is none.
            ui->gridExport->setCurrentIndex(dsexport->index(rows - 1, current.isValid() ? current.column() : 0));
        }

        // The product master workbook, with the filters as they stand now.
        std::string workbook;
        {
            BusyCursor busy;
            const DateTime clock = localNow();
            exporter::ProductMasterRequest request;
            request.folder = folder;
            // The product master query also reads the filters from the fields again, so filters
            // changed since the preview apply here.
            request.itemsSoldOnly = ui->lblmasterbarang->isChecked();
            request.firstDate = first;
            request.lastDate = last;
            request.invoicePattern = toWindows1252(ui->lblnoinv->text());
            request.salesmanCode = toWindows1252(ui->lblsls->text());
            request.today = clock.date;
            request.now = clock.time;

            // Close and open fire the shared handlers: Export is disabled, then enabled again.
            tblmaster.close();
            tblmaster.sql = exporter::productMasterQuerySql(request, process, system);
            tblmaster.open();

            // A fixed range of 0 to 10: the bar stands at 5 while the workbook is written and at
            // 10 after.
            progress->setRange(0, 10);
            for (int position = 0; position <= 5; ++position) progress->setValue(position);
            workbook = exporter::writeProductMaster(tblmaster, request, process, system);
            for (int step = 0; step < 5; ++step) progress->setValue(progress->value() + 1);
        }
        // writeProductMaster returns the workbook's path, which is shown in the file manager.
        showInFileManager(workbook);
        ShowInformation("Finish");
    });
}

// Starting a running timer restarts it, so presses within half a second of each other open only
// one window.
void TfrmExport_LUMO_KELTA::btnCekReleaseClick() { timerCekRelease->start(); }

void TfrmExport_LUMO_KELTA::timerCekReleaseTimer() {
    timerCekRelease->stop();
    // showReleaseWindow returns only when the modal release window closes.
    guarded([this] { showReleaseWindow(this, settingsPath()); });
}

// ---- Tools pages -----------------------------------------------------------------------------------

void TfrmExport_LUMO_KELTA::Button1Click() {
    guarded([this] {
        // The bytes of each line are taken as Windows-1252 text and joined with LF, so a CR LF
        // file shows one line per line.
        const std::vector<std::string> lines = readTextFileLines(toLocalPath(ui->lblfilealias->text()));
        QStringList text;
        text.reserve(static_cast<qsizetype>(lines.size()));
        for (const std::string& line : lines) text.append(fromWindows1252(line));
        ui->lblaliases->setPlainText(text.join(QLatin1Char('\n')));
    });
}

void TfrmExport_LUMO_KELTA::Button2Click() {
    guarded([] {
        // Writes the embedded resource as gds32.dll into the program folder.
        ExtractResourceToFile("DLLFILE", "GDS", platform::programDir() + "gds32.dll");
        ShowInformation("Finish");
    });
}

}  // namespace kelta::gui

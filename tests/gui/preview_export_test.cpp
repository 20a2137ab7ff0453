// Preview and "Export to .csv" on the demo database: the rows in the grid, the two files written, the
// progress bar and the file manager.
#include <QHeaderView>
#include <QRegularExpression>

#include <cstdio>
#include <regex>

#include "gui_fixture.h"

namespace kelta::test {
namespace {

using gui::MessageKind;

constexpr int kInvoiceColumn = 4;    // INVNUMBER
constexpr int kDateColumn = 5;       // INVDATE
constexpr int kUnitPriceColumn = 15;  // UNITPRICE

class PreviewAndExport : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        database = copyOfDemoDatabase(dir);
        show();
        useEmbedded(database);
        click("btnConnect");
        ASSERT_TRUE(takeMessages().empty());
    }

    QString cell(int row, int column) const { return rows()->index(row, column).data().toString(); }

    void preview(QDate first = kYearStart, QDate last = kYearEnd) {
        setRange(first, last);
        click("btnPreview");
    }

    std::vector<std::filesystem::path> filesIn(const std::string& folder) const {
        std::vector<std::filesystem::path> out;
        if (std::filesystem::exists(folder))
            for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    // What xls_check.py (Debian's python3-xlrd) reads from the workbook; empty when the reader is missing.
    std::string readWorkbook(const std::filesystem::path& file) const {
        const std::string script = std::string(KELTA_SOURCE_DIR) + "/tests/tools/xls_check.py";
        const std::string cmd = "/usr/bin/python3 '" + script + "' '" + file.string() + "' --cell 0 6 1 2>&1";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[4096];
            while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
            if (::pclose(p) != 0) out.clear();
        }
        return out;
    }

    std::string database;
};

TEST_F(PreviewAndExport, GridShowsThePreviewedRows) {
    preview();
    ASSERT_TRUE(takeMessages().empty());
    QAbstractItemModel* model = rows();
    ASSERT_EQ(model->columnCount(), 23);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "DISTID");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "DISTNAME");
    EXPECT_EQ(model->headerData(22, Qt::Horizontal).toString(), "TOPDAY");
    const int n = model->rowCount();
    ASSERT_GT(n, 100);
    EXPECT_EQ(model->headerData(0, Qt::Vertical).toString(), "1");
    EXPECT_EQ(model->headerData(n - 1, Qt::Vertical).toString(), QString::number(n));
    EXPECT_EQ(grid()->verticalHeader()->sectionSize(n - 1), 24);

    const QRegularExpression date(QStringLiteral("^\\d\\d/\\d\\d/2026$"));
    const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    for (int row : {0, n / 2, n - 1}) {
        EXPECT_TRUE(date.match(cell(row, kDateColumn)).hasMatch()) << cell(row, kDateColumn).toStdString();
        EXPECT_TRUE(number.match(cell(row, kUnitPriceColumn)).hasMatch()) << cell(row, kUnitPriceColumn).toStdString();
    }
    const auto alignment = [&](int column) {
        return Qt::Alignment(rows()->index(0, column).data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
    };
    EXPECT_EQ(alignment(kUnitPriceColumn), Qt::AlignRight);
    EXPECT_EQ(alignment(kInvoiceColumn), Qt::AlignLeft);

    // Enter moves on to the next cell, from the last column to the next row.
    grid()->setFocus(Qt::OtherFocusReason);
    grid()->setCurrentIndex(model->index(0, 21));
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_EQ(grid()->currentIndex(), model->index(0, 22));
    QTest::keyClick(grid(), Qt::Key_Enter);
    EXPECT_EQ(grid()->currentIndex(), model->index(1, 0));
}

TEST_F(PreviewAndExport, EachPreviewRunsWithTheFiltersAsTheyStandThen) {
    preview();
    const int all = rows()->rowCount();
    const QString invoice = cell(0, kInvoiceColumn);
    ASSERT_FALSE(invoice.isEmpty());

    edit("lblnoinv")->setText(invoice);
    preview();
    const int some = rows()->rowCount();
    EXPECT_GT(some, 0);
    EXPECT_LT(some, all);
    for (int row = 0; row < some; ++row) EXPECT_TRUE(cell(row, kInvoiceColumn).endsWith(invoice)) << row;

    edit("lblnoinv")->setText(QString());
    edit("lblsls")->setText(QStringLiteral("999999"));  // no such salesman
    preview();
    EXPECT_EQ(rows()->rowCount(), 0);
    auto shown = takeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Tidak ada data");
}

TEST_F(PreviewAndExport, ExportWritesBothFilesMovesTheProgressBarAndShowsTheWorkbook) {
    preview();
    const int previewed = rows()->rowCount();
    ASSERT_GT(previewed, 0);

    // The file name takes the dates as they stand at the export; the content is the previewed rows.
    control<QDateEdit>("lbltgl1")->setDate(QDate(2026, 2, 1));
    const std::string folder = dir.file("kelta") + "/ORDER";  // two levels, created by the export
    edit("lbldirektori")->setText(QString::fromStdString(folder));
    edit("lblseparate")->setText(QStringLiteral(";"));

    QProgressBar* bar = control<QProgressBar>("lblprogress");
    std::vector<std::pair<int, int>> progress;  // (value, maximum) as the bar moved
    QObject::connect(bar, &QProgressBar::valueChanged, bar,
                     [&](int value) { progress.emplace_back(value, bar->maximum()); });
    click("btnExport");

    auto shown = takeMessages();
    ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[0].kind, MessageKind::Information);
    EXPECT_EQ(shown[0].caption, "Information");
    EXPECT_EQ(shown[0].text, "Finish");

    const auto files = filesIn(folder);
    ASSERT_EQ(files.size(), 2u);
    const bool csvFirst = files[0].extension() == ".csv";
    const std::filesystem::path csv = files[csvFirst ? 0 : 1], xls = files[csvFirst ? 1 : 0];
    EXPECT_TRUE(std::regex_match(csv.filename().string(),
                                 std::regex("LUMO-GORMELA-PENJUALAN-2026-02-01 to 2026-12-31-\\d{6}\\.csv")))
        << csv;
    EXPECT_TRUE(std::regex_match(xls.filename().string(), std::regex("LUMO-GORMELA-MASTER-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.xls")))
        << xls;

    const std::string text = readFile(csv.string());
    EXPECT_EQ(text.rfind("DISTID;DISTNAME;SALESMAN;", 0), 0u);
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, static_cast<std::size_t>(previewed) + 1);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

    EXPECT_EQ(readFile(xls.string()).substr(0, 4), "\xD0\xCF\x11\xE0");
    ASSERT_EQ(shownFiles.size(), 1u);
    EXPECT_EQ(shownFiles[0].toStdString(), xls.string());

    // The bar ran to the row count for the text file, then from 0 to 10 for the workbook.
    EXPECT_NE(std::find(progress.begin(), progress.end(), std::make_pair(previewed, previewed)), progress.end());
    EXPECT_EQ(bar->maximum(), 10);
    EXPECT_EQ(bar->value(), 10);
    // The walk through the rows ends on the last one, and the grid shows it.
    EXPECT_EQ(grid()->currentIndex().row(), previewed - 1);
    EXPECT_TRUE(button("btnExport")->isEnabled());
}

TEST_F(PreviewAndExport, TheCheckBoxChoosesBetweenItemsSoldAndAllItems) {
    preview();
    const std::string sold = dir.file("sold"), all = dir.file("all");
    edit("lbldirektori")->setText(QString::fromStdString(sold));
    click("btnExport");
    control<QCheckBox>("lblmasterbarang")->setChecked(false);
    edit("lbldirektori")->setText(QString::fromStdString(all));
    click("btnExport");
    ASSERT_EQ(takeMessages().size(), 2u);

    const auto workbookIn = [this](const std::string& folder) {
        for (const auto& file : filesIn(folder))
            if (file.extension() == ".xls") return file;
        return std::filesystem::path();
    };
    const std::string soldBook = readWorkbook(workbookIn(sold)), allBook = readWorkbook(workbookIn(all));
    if (soldBook.empty() || allBook.empty()) {
        if (std::getenv("KELTA_REQUIRE_READERS")) FAIL() << "python3-xlrd needed";
        GTEST_SKIP() << "python3-xlrd not installed";
    }
    const std::regex sheet("sheet 0 Sheet1 rows=(\\d+) ");
    std::smatch m1, m2;
    ASSERT_TRUE(std::regex_search(soldBook, m1, sheet)) << soldBook;
    ASSERT_TRUE(std::regex_search(allBook, m2, sheet)) << allBook;
    EXPECT_EQ(std::stoi(m2[1]), 7 + 1500);  // title block, two empty rows, header, every item
    EXPECT_LT(std::stoi(m1[1]), std::stoi(m2[1]));
    EXPECT_GT(std::stoi(m1[1]), 7);
    EXPECT_NE(soldBook.find("cell 0 6 1 text KD_PRODUK"), std::string::npos) << soldBook;
}

TEST_F(PreviewAndExport, AFailedCheckStopsTheExportBeforeAnythingIsWritten) {
    preview();
    edit("lbldirektori")->setText(QString());
    click("btnExport");
    auto shown = takeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_EQ(shown[0].text, "Direktori tidak boleh kosong.");
    EXPECT_TRUE(shownFiles.empty());
    EXPECT_TRUE(button("btnExport")->isEnabled());
}

// What the window cannot write is refused with an error box, before the file is replaced: a
// separator with a line break or a character outside Windows-1252, a separator that a value holds.
// A filter outside Windows-1252 is refused at the preview.
TEST_F(PreviewAndExport, RefusesSeparatorsThatWouldSpoilTheFileAndKeepsTheEarlierOne) {
    preview();
    ASSERT_GT(rows()->rowCount(), 0);
    const std::string folder = dir.file("ORDER");
    edit("lbldirektori")->setText(QString::fromStdString(folder));
    // Equal dates: the file's name has no time, so the earlier file is known.
    control<QDateEdit>("lbltgl1")->setDate(QDate(2026, 3, 5));
    control<QDateEdit>("lbltgl2")->setDate(QDate(2026, 3, 5));
    std::filesystem::create_directories(folder);
    const std::string earlier = folder + "/LUMO-GORMELA-PENJUALAN-2026-03-05.csv";
    writeFile(earlier, "earlier\r\n");

    struct Case {
        QString separator;
        const char* message;
    } cases[] = {
        {QStringLiteral("a\nb"), "The separator must not hold a line break (CR or LF)"},
        {QStringLiteral("\u03A9"), "Separate: the character \"\u03A9\" (U+03A9) has no place in Windows-1252"},
        // The invoice dates hold the date separator "/".
        {QStringLiteral("/"), "Invoice \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        edit("lblseparate")->setText(c.separator);
        click("btnExport");
        auto shown = takeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, MessageKind::Error);
        EXPECT_TRUE(shown[0].text.startsWith(QString::fromUtf8(c.message))) << shown[0].text.toStdString();
        EXPECT_EQ(readFile(earlier), "earlier\r\n");
        EXPECT_EQ(filesIn(folder).size(), 1u);
    }
    EXPECT_TRUE(shownFiles.empty());

    // A Windows-1252 letter is written as its one byte.
    edit("lblseparate")->setText(QStringLiteral("\u00A7"));
    click("btnExport");
    ASSERT_EQ(takeMessages().size(), 1u);
    EXPECT_EQ(readFile(earlier).rfind("DISTID\xA7" "DISTNAME\xA7", 0), 0u);

    edit("lblnoinv")->setText(QStringLiteral("INV\u2603"));
    click("btnPreview");
    auto shown = takeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Nomor Faktur/ret %: the character \"\u2603\" (U+2603)")))
        << shown[0].text.toStdString();
}

}  // namespace
}  // namespace kelta::test

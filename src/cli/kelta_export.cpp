// kelta-export: the export of the desktop program without its window, for schedulers and scripts.
//
//   kelta-export (--from YYYY-MM-DD --to YYYY-MM-DD | --period PERIOD) [--invoice PATTERN] [--salesman CODE]
//                [--dir DIR] [--separator TEXT] [--settings FILE] [--database D] [--server S] [--port P]
//                [--user U] [--client-library L] [--all-items] [--quiet]
//   kelta-export --help | --version
//
// Values not given come from the desktop program's settings file; the password from that file or
// from KELTA_PASSWORD. Prints the path of every written file. Exit codes: 0 written, 1 failed,
// 2 usage error, 3 nothing to export.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "cli/period.h"
#include "cli/progress_line.h"
#include "datetime.h"
#include "db/connection.h"
#include "error.h"
#include "export/product_master.h"
#include "export/sales_detail.h"
#include "local_clock.h"
#include "format/format_settings.h"
#include "format/windows1252.h"
#include "platform/platform.h"
#include "query/filters.h"
#include "query/templates.h"
#include "settings/settings_file.h"

namespace {

// The exit codes are 1, 2 and 3 as listed in the usage text; success returns 0 directly from main.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoData = 3;

const char* const kUsage =
    "usage: kelta-export (--from YYYY-MM-DD --to YYYY-MM-DD | --period PERIOD) [--invoice PATTERN]\n"
    "                    [--salesman CODE] [--dir DIR] [--separator TEXT] [--settings FILE] [--database D]\n"
    "                    [--server S] [--port P] [--user U] [--client-library L] [--all-items] [--quiet]\n"
    "       kelta-export --help | --version\n"
    "The password comes from the settings file or the environment variable KELTA_PASSWORD.\n";

// --help: the usage, then what each option does.
const char* const kHelpDetails =
    "\n"
    "Writes the sales detail file and the product master workbook of a date range from a LUMO\n"
    "database and prints the full path of each written file, one per line.\n"
    "\n"
    "  --from DATE, --to DATE  first and last day of the range (YYYY-MM-DD)\n"
    "  --period PERIOD         instead of --from and --to: yesterday, this-month or last-month\n"
    "                          (whole calendar months; the dates are those of the local clock)\n"
    "  --invoice PATTERN       only invoices whose number ends with PATTERN (SQL LIKE: % and _ match\n"
    "                          any characters and any one character)\n"
    "  --salesman CODE         only the salesman with this code\n"
    "  --all-items             the product master lists every item, not only the items sold\n"
    "  --quiet                 no progress bar on the terminal\n"
    "  --settings FILE         the settings file (default: the desktop program's, Kelta_Export_LUMO_KELTA.ini\n"
    "                          beside the program, or in ~/.config/kelta-exporter/ on Linux when the\n"
    "                          program's folder cannot be written)\n"
    "  --dir DIR, --separator TEXT, --database D, --server S, --port P, --user U, --client-library L\n"
    "                          use this value instead of the settings file's (output folder, field\n"
    "                          separator, database path or alias, server, port, user name, Firebird\n"
    "                          client library); --server \"\" opens the database file with the embedded\n"
    "                          engine\n"
    "  --help, --version       print this text or the program's version and exit\n"
    "\n"
    "Exit codes: 0 files written, 1 failed (message on stderr), 2 usage error, 3 nothing to export\n"
    "(\"Tidak ada data\", no file written).\n";

// KELTA_VERSION must be defined as a string literal at build time; it is joined to the surrounding
// literals.
const char* const kVersion = "kelta-export " KELTA_VERSION "\n";

// Thrown for a command line that cannot be used. main prints the message, if there is one, and the
// usage, then exits with 2.
struct UsageError {
    std::string message;
};

// --help or --version: print and exit 0.
struct InfoRequest {
    // Thrown by parseArguments so that --help and --version stop parsing at once. main prints the
    // text to standard output.
    std::string text;
};

struct Options {
    kelta::Date from;
    kelta::Date to;
    std::string invoice;
    std::string salesman;
    // Keys are the settings file's names, such as lbldirektori for --dir. main copies each value
    // over the loaded settings value of the same name.
    std::map<std::string, std::string> overrides;  // settings key -> value
    // Empty means the default settings file. When set, parseArguments checks that it exists, is
    // not a folder and can be opened.
    std::optional<std::string> settingsFile;
    bool allItems = false;
    bool quiet = false;
};

kelta::Date parseDate(const std::string& option, const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The length must be exactly 10 and sscanf must return 3. For "2024-1-1xx", %c reads an 'x'
    // and the count becomes 4. The dash checks at offsets 4 and 7 and isValidDate then reject
    // forms such as "2024-02-30".
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || text[4] != '-' ||
        text[7] != '-' || !kelta::isValidDate(y, m, d))
        throw UsageError{option + ": not a date of the form YYYY-MM-DD: " + text};
    return kelta::Date{y, m, d};
}

// Arguments are read left to right. A later repeat of an option replaces the earlier value. Help
// and version throw at once, and the settings file and period checks run only after the loop.
Options parseArguments(int argc, char** argv) {
    static const std::map<std::string, std::string> settingOptions = {
        {"--dir", "lbldirektori"}, {"--separator", "lblseparate"}, {"--database", "lbldb"},
        {"--server", "lblserver"}, {"--port", "lblport"},           {"--user", "lbluser"},
        {"--client-library", "lbldll"},
    };
    Options o;
    bool haveFrom = false, haveTo = false;
    std::optional<std::string> period;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--all-items") {
            o.allItems = true;
            continue;
        }
        if (arg == "--quiet") {
            o.quiet = true;
            continue;
        }
        // Checked in argument order, so "--help --bogus" prints the help, while "--bogus --help"
        // stops at the unknown option as a usage error.
        if (arg == "--help" || arg == "-h") throw InfoRequest{std::string(kUsage) + kHelpDetails};
        if (arg == "--version") throw InfoRequest{kVersion};
        std::optional<std::string> inlineValue;
        // "--name=value" is split at the first '=', so "--dir=a=b" gives --dir the value "a=b".
        // Arguments without a leading "--" are never split.
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        // Uses the value after '=' if there was one. Otherwise it takes the next argument and
        // advances i past it, even when that argument begins with "--".
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
            return argv[++i];
        };
        if (arg == "--from") o.from = parseDate(arg, value()), haveFrom = true;
        else if (arg == "--to") o.to = parseDate(arg, value()), haveTo = true;
        else if (arg == "--period") period = value();
        else if (arg == "--invoice") o.invoice = value();
        else if (arg == "--salesman") o.salesman = value();
        else if (arg == "--settings") o.settingsFile = value();
        else if (arg == "--password") throw UsageError{"the password is never taken from the command line; "
                                                       "use the settings file or KELTA_PASSWORD"};
        else if (auto it = settingOptions.find(arg); it != settingOptions.end()) o.overrides[it->second] = value();
        else throw UsageError{"unknown option: " + arg};
    }
    if (o.settingsFile) {
        // A settings file that is not there is a mistake in the command, not a reason to run on the
        // design values (another folder, another separator).
        std::error_code ec;
        // The error_code overload does not throw, so a path that cannot be examined is reported as
        // not existing.
        const auto status = std::filesystem::status(*o.settingsFile, ec);
        if (!std::filesystem::exists(status))
            throw UsageError{"--settings: the settings file does not exist: " + *o.settingsFile};
        if (std::filesystem::is_directory(status))
            throw UsageError{"--settings: this is a folder, not a settings file: " + *o.settingsFile};
        if (!std::ifstream(*o.settingsFile))
            throw UsageError{"--settings: the settings file cannot be read: " + *o.settingsFile};
    }
    // --period replaces --from and --to and cannot be combined with either. For example,
    // last-month run on 2024-03-15 gives 2024-02-01 to 2024-02-29.
    if (period) {
        if (haveFrom || haveTo) throw UsageError{"--period cannot be combined with --from or --to"};
        const auto range = kelta::cli::periodRange(*period, kelta::localNow().date);
        if (!range) throw UsageError{"--period: unknown period: " + *period + " (yesterday, this-month or last-month)"};
        o.from = range->first;
        o.to = range->last;
        return o;
    }
    // Without --period, both dates are required; a single one is a usage error.
    if (!haveFrom || !haveTo) throw UsageError{"--from and --to (or --period) are required"};
    return o;
}

// The separator and the filters in the database's code page, checked before anything is read.
// An option's value that cannot be used is a usage error; a value from the settings file a failure.
struct ExportTexts {
    // The field separator after conversion to Windows-1252 and after checkSeparator has accepted
    // it.
    std::string separator;
    // The --invoice pattern in Windows-1252; an empty string when the option was not given.
    std::string invoice;
    std::string salesman;
};

// The invoice and salesman texts come only from options, so their conversion errors are always
// usage errors (exit 2). The separator may come from the command line or from the settings file.
ExportTexts exportTexts(const Options& options, const std::string& separator, const std::string& settingsPath) {
    const bool separatorGiven = options.overrides.count("lblseparate") != 0;
    ExportTexts texts;
    try {
        texts.invoice = kelta::format::operatorTextToWindows1252(options.invoice, "--invoice");
        texts.salesman = kelta::format::operatorTextToWindows1252(options.salesman, "--salesman");
    } catch (const kelta::Error& e) {
        throw UsageError{e.what()};
    }
    // Names where the separator came from, so the message tells the operator what to correct.
    const std::string where = separatorGiven ? "--separator" : "lblseparate in " + settingsPath;
    try {
        texts.separator = kelta::format::operatorTextToWindows1252(separator, where);
        kelta::exporter::checkSeparator(texts.separator);
    } catch (const kelta::Error& e) {
        const std::string message = e.what();
        // The message gets the source as a prefix unless it already starts with it. A separator
        // given with --separator is a usage error (exit 2); one from the settings file is a
        // failure (exit 1).
        if (separatorGiven) throw UsageError{message.starts_with(where) ? message : where + ": " + message};
        throw kelta::Error(message.starts_with(where) ? message : where + ": " + message);
    }
    return texts;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parseArguments(argc, argv);
    } catch (const InfoRequest& info) {
        std::cout << info.text;
        // Printing help or version still fails with exit 1 if standard output cannot be written,
        // for example a closed pipe.
        return std::cout.flush() ? 0 : kExitFailed;
    } catch (const UsageError& e) {
        // A UsageError without a message prints only the usage.
        if (!e.message.empty()) std::cerr << "kelta-export: " << e.message << "\n";
        std::cerr << kUsage;
        return kExitUsage;
    }

    using namespace kelta;
    // The format settings are taken from the regional settings and installed for the whole process
    // before any value is formatted or any query text is built.
    const format::FormatSettings process = format::processFormatSettings(format::regionalFormatSettings());
    format::setProcessSettings(process);
    // The progress line draws on standard error, so it is enabled only without --quiet and when
    // platform::isTerminal reports descriptor 2 as a terminal.
    cli::ProgressLine progress(!options.quiet && platform::isTerminal(2));

    // Connection and export values as the desktop program reads them, then the options over them.
    settings::SettingsValues values = settings::SettingsValues::designValues();
    const std::string settingsPath =
        options.settingsFile.value_or(settings::settingsFilePathFor("Kelta_Export_LUMO_KELTA.ini"));
    settings::LoadIt(settingsPath, values);
    for (const auto& key : settings::kSettingsKeys)
        if (auto it = options.overrides.find(key.name); it != options.overrides.end()) values.*key.field = it->second;
    // Any value of KELTA_PASSWORD replaces the file's password, including an empty one.
    if (const char* password = std::getenv("KELTA_PASSWORD")) values.lblpassw = password;

    ExportTexts texts;
    try {
        // Runs before connecting, so an unusable separator or filter ends the run before anything
        // is read from the database.
        texts = exportTexts(options, values.lblseparate, settingsPath);
    } catch (const UsageError& e) {
        std::cerr << "kelta-export: " << e.message << "\n" << kUsage;
        return kExitUsage;
    } catch (const Error& e) {
        std::cerr << errorBoxText(e.what()) << "\n";
        return kExitFailed;
    }

    db::Connection connection;
    try {
        // Also parses the port text, so a port that is not a valid integer fails here with exit 1.
        db::copyConnectionFields(connection.params, values.lbldb, values.lbluser, values.lblpassw, values.lblport,
                                 values.lblserver, values.lbldll);
        connection.open();
    } catch (const Error& e) {
        // The progress line is cleared before any message so that the message does not land in the
        // middle of it.
        progress.clear();
        std::cerr << e.what() << "\n";  // shown unchanged, as the connect message box does
        return kExitFailed;
    }

    try {
        const format::FormatSettings system = format::systemDefaultFormatSettings();
        db::Query sales(connection);
        // The filters are applied in Windows-1252, the code page the texts were converted to. The
        // query text is built with both the process and the system format settings.
        sales.sql = query::ApplyFilters(query::joinLines(query::sql_penjualan_detail()), options.from, options.to,
                                        texts.invoice, texts.salesman, process, system);
        // A maximum of 0 makes the progress line show a bare row count, because the total is not
        // known while rows are fetched.
        sales.fetchProgress = [&](std::size_t rows) { progress.show("Membaca data", rows, 0); };
        sales.open();
        // No rows: exit 3 before any file is written, so the product master is not produced
        // either.
        if (sales.recordCount() < 1) {
            progress.clear();
            std::cerr << "Tidak ada data\n";
            return kExitNoData;
        }

        exporter::SalesDetailRequest request{values.lbldirektori, texts.separator, options.from, options.to,
                                             localNow().time};
        const std::string salesFile = exporter::writeSalesDetail(
            sales, request, process, system,
            [&](std::size_t position, std::size_t maximum) { progress.show("Menulis", position, maximum); });
        progress.clear();
        // std::endl flushes, so a script reading the output sees each path as soon as its file is
        // written.
        std::cout << salesFile << std::endl;

        // The product master: only the items sold in the same range and filters unless --all-items.
        // A failure from here on keeps the sales detail file.
        exporter::ProductMasterRequest masterRequest;
        masterRequest.folder = values.lbldirektori;
        // With --all-items the product master lists every item; otherwise it lists only items sold
        // in the same range and filters.
        masterRequest.itemsSoldOnly = !options.allItems;
        masterRequest.firstDate = options.from;
        masterRequest.lastDate = options.to;
        masterRequest.invoicePattern = texts.invoice;
        masterRequest.salesmanCode = texts.salesman;
        db::Query tblmaster(connection);
        tblmaster.fetchProgress = [&](std::size_t rows) { progress.show("Membaca master", rows, 0); };
        exporter::openProductMaster(tblmaster, masterRequest, process, system);
        // One reading of the clock for the file name and the print line.
        const DateTime clock = localNow();
        masterRequest.today = clock.date;
        masterRequest.now = clock.time;
        const std::string masterFile = exporter::writeProductMaster(
            tblmaster, masterRequest, process, system,
            [&](std::size_t position, std::size_t maximum) { progress.show("Menulis master", position, maximum); });
        progress.clear();
        std::cout << masterFile << std::endl;
    } catch (const Error& e) {
        progress.clear();
        std::cerr << errorBoxText(e.what()) << "\n";
        return kExitFailed;
    } catch (const std::exception& e) {
        progress.clear();
        std::cerr << errorBoxText(e.what()) << "\n";
        return kExitFailed;
    }
    return 0;
}

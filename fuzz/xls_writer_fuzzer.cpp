// The workbook writer: random typed cells in, the written file read back by our own reader of the
// compound file and the records, which must find every cell with its value and nothing else.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "xls_cells.h"
#include "xls_reader.h"

namespace {

// Writes the reason to standard error and aborts, so the fuzzer stops on this input and records it
// as a crash together with the message.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "xls_writer: %s\n", what.c_str());
    std::abort();
}

// One file per process, on a memory file system where there is one.
const std::string& workbookPath() {
    // Built once per process on first call. The process id in the name keeps parallel fuzzer
    // processes from writing the same file.
    static const std::string path = [] {
        // /dev/shm is used only when it is writable; otherwise TMPDIR if it is set, else /tmp.
        const char* dir = ::access("/dev/shm", W_OK) == 0
                              ? "/dev/shm"
                              : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        std::string p = std::string(dir) + "/kelta-xls-fuzz-" + std::to_string(::getpid()) + ".xls";
        // The atexit handler must be a plain function and cannot capture `p`, so the path is
        // copied into a static that the handler can reach.
        static const std::string removeAtExit = p;
        std::atexit([] { std::remove(removeAtExit.c_str()); });
        return p;
    }();
    return path;
}

}  // namespace

// For each input: build the sheets, write the workbook, read the whole file back, parse it with
// the reader, then check every written cell and finally the number of cells found.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelta::fuzz::XlsCell;
    const auto sheets = kelta::fuzz::xlsSheetsFromInput(data, size);
    kelta::fuzz::writeXlsSheets(sheets, workbookPath());

    std::ifstream in(workbookPath(), std::ios::binary);
    std::ostringstream file;
    // Streams the whole file into memory as raw bytes, because the reader takes the complete file
    // contents as one string.
    file << in.rdbuf();
    kelta::fuzz::XlsReadCells cells;
    std::string error;
    if (!kelta::fuzz::XlsReader().read(file.str(), cells, error)) fail("unreadable workbook: " + error);

    std::size_t expected = 0;
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        for (const XlsCell& c : sheets[s].cells) {
            ++expected;
            const std::string where = "sheet " + std::to_string(s) + " cell " + std::to_string(c.row) + "," +
                                      std::to_string(c.column);
            // Cells are looked up by sheet index, row and column. A cell the reader did not find
            // fails as missing.
            auto it = cells.find({static_cast<int>(s), c.row, c.column});
            if (it == cells.end()) fail(where + " missing");
            const auto& got = it->second;
            switch (c.kind) {
                case XlsCell::Kind::Text: {
                    std::u16string text;
                    // Each byte of the written text is mapped through the code page to a UTF-16
                    // unit, so the text read back must be exactly that mapping.
                    for (char ch : c.text)
                        text += kelta::fuzz::unicodeOfCp1252(static_cast<unsigned char>(ch));
                    if (got.type != 's' || got.text != text) fail(where + " text differs");
                    break;
                }
                case XlsCell::Kind::Number:
                    // NaN never equals itself, so a NaN written must come back as NaN rather than
                    // failing the equality test.
                    if (got.type != 'n' ||
                        !(got.number == c.number || (std::isnan(got.number) && std::isnan(c.number))))
                        fail(where + " number differs");
                    break;
                case XlsCell::Kind::Date:
                    // A date must come back as a number equal to the serial that xlsSerial
                    // computes for it.
                    if (got.type != 'n' || got.number != kelta::fuzz::xlsSerial(c.date))
                        fail(where + " date differs");
                    break;
                case XlsCell::Kind::Blank:
                    if (got.type != 'b') fail(where + " is not blank");
                    break;
            }
        }
    }
    // Every written cell was found above, so a larger count here means the reader found cells that
    // were never written.
    if (cells.size() != expected)
        fail("cells read " + std::to_string(cells.size()) + ", written " + std::to_string(expected));
    return 0;
}

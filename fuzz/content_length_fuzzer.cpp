// The size scan over an answer's header lines: any bytes, split into lines as the HTTP client splits
// them, must give a size or nothing without reading outside the lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/release_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from <= input.size()) {
        std::size_t end = input.find('\n', from);
        if (end == std::string_view::npos) end = input.size();
        std::string line(input.substr(from, end - from));
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        from = end + 1;
    }
    const auto length = kelta::update::contentLengthOf(lines);
    if (length) {
        // What the check logs for it.
        (void)kelta::update::FormatByteSize(*length);
        (void)kelta::update::progressPercent(size, *length);
    }
    return 0;
}

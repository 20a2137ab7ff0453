#include "platform/ini_text.h"

#include <vector>

#include "ascii.h"

namespace kelta::platform::ini {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// One line of the file: its text without the line ending, and where it starts and ends in the content.
struct Line {
    std::string_view text;
    std::size_t begin;  // offset of the first character
    std::size_t end;    // offset just past the line ending
};

std::vector<Line> splitLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t nl = content.find('\n', pos);
        std::size_t next = nl == std::string_view::npos ? content.size() : nl + 1;
        std::size_t textEnd = nl == std::string_view::npos ? content.size() : nl;
        if (textEnd > pos && content[textEnd - 1] == '\r') --textEnd;
        lines.push_back({content.substr(pos, textEnd - pos), pos, next});
        pos = next;
    }
    return lines;
}

// Section name of a "[name]" line, or nothing when the line is not a section header.
std::optional<std::string_view> sectionName(std::string_view line) {
    std::string_view t = trim(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    std::size_t close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

// Key of a "key=value" line, or nothing when the line holds no "=".
std::optional<std::string_view> keyName(std::string_view line) {
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return trim(line.substr(0, eq));
}

struct SectionSpan {
    std::size_t header;     // index of the "[section]" line
    std::size_t firstLine;  // first line after the header
    std::size_t endLine;    // one past the last line of the section
};

std::optional<SectionSpan> findSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto name = sectionName(lines[i].text);
        if (!name || !equalsNoCase(*name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !sectionName(lines[end].text)) ++end;
        return SectionSpan{i, i + 1, end};
    }
    return std::nullopt;
}

std::string_view lineEndingOf(std::string_view content) {
    std::size_t nl = content.find('\n');
    if (nl == std::string_view::npos) return "\r\n";
    return (nl > 0 && content[nl - 1] == '\r') ? "\r\n" : "\n";
}

}  // namespace

std::optional<std::string> getValue(std::string_view content, std::string_view section, std::string_view key,
                                    std::size_t maxLength) {
    const auto lines = splitLines(content);
    const auto span = findSection(lines, section);
    if (!span) return std::nullopt;
    for (std::size_t i = span->firstLine; i < span->endLine; ++i) {
        auto name = keyName(lines[i].text);
        if (!name || !equalsNoCase(*name, key)) continue;
        std::string_view value = trim(lines[i].text.substr(lines[i].text.find('=') + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (value.size() > maxLength) value = value.substr(0, maxLength);
        return std::string(value);
    }
    return std::nullopt;
}

std::string setValue(std::string_view content, std::string_view section, std::string_view key,
                     std::string_view value) {
    const std::string_view eol = lineEndingOf(content);
    std::string keyLine;
    keyLine.append(key).append("=").append(value);

    const auto lines = splitLines(content);
    const auto span = findSection(lines, section);
    std::string out;
    out.reserve(content.size() + keyLine.size() + section.size() + 8);

    if (!span) {
        out.append(content);
        if (!content.empty() && content.back() != '\n') out.append(eol);
        out.append("[").append(section).append("]").append(eol);
        out.append(keyLine).append(eol);
        return out;
    }

    // Replace the key's line where it stands, keeping that line's own ending.
    for (std::size_t i = span->firstLine; i < span->endLine; ++i) {
        auto name = keyName(lines[i].text);
        if (!name || !equalsNoCase(*name, key)) continue;
        const Line& line = lines[i];
        out.append(content.substr(0, line.begin));
        out.append(keyLine);
        out.append(content.substr(line.begin + line.text.size()));  // the old line ending and the rest
        return out;
    }

    // New key: after the last non-blank line of the section (the header when the section is empty).
    std::size_t after = span->header;
    for (std::size_t i = span->firstLine; i < span->endLine; ++i)
        if (!trim(lines[i].text).empty()) after = i;
    const Line& anchor = lines[after];
    out.append(content.substr(0, anchor.end));
    if (anchor.end == content.size() && (content.empty() || content.back() != '\n')) out.append(eol);
    out.append(keyLine).append(eol);
    out.append(content.substr(anchor.end));
    return out;
}

}  // namespace kelta::platform::ini

#include "update/self_replace.h"

#include <array>
#include <cctype>
#include <string_view>

#include "error.h"
#include "platform/platform.h"

namespace kelta::update {

namespace {

// Waits about two seconds, ends every process of the program's image name, moves the update file
// over the program only when it is there (a failed move leaves the old program), removes the update
// lock, starts the program by its full path and deletes itself.
constexpr const char* kBatchTemplate[] = {
    "@echo off",
    "SETLOCAL ENABLEEXTENSIONS",
    "SETLOCAL ENABLEDELAYEDEXPANSION",
    "SET title=%~n0",
    "echo.Wait for auto install in 2 seconds",
    "FOR /l %%a in (2,-1,1) do (TITLE AUTO UPDATE - TESMOSOFT - Auto install in %%as&ping -n 2 -w 1 127.0.0.1>NUL)",
    "set mydir=%~dp0",
    "taskkill /f /im \"EXEONLY\"",
    "REM move .new over .exe",
    "if exist \"ZZZZZZ\" move /Y \"ZZZZZZ\" \"XXXXXX\" >NUL",
    "del /F /Q \"YYYYYY\" 2>NUL",
    "start \"\" \"XXXXXX\"",
    "del /F \"%~f0\"",
};

// The same steps for a POSIX sh. Processes are matched by the file name of the program they run
// (as the Windows script matches the image name), whatever folder it lies in, and only the current
// user's. A program file replaced while running reads as "<path> (deleted)".
constexpr const char* kShellTemplate[] = {
    "#!/bin/sh",
    "echo \"Wait for auto install in 2 seconds\"",
    "sleep 2",
    "for proc in /proc/[0-9]*; do",
    "    [ -O \"$proc\" ] || continue",
    "    exe=$(readlink \"$proc/exe\" 2>/dev/null) || continue",
    "    exe=${exe% (deleted)}",
    "    if [ \"${exe##*/}\" = 'EXEONLY' ]; then kill -KILL \"${proc#/proc/}\" 2>/dev/null; fi",
    "done",
    "# move the update file over the old program; a failed move leaves the old one",
    "if [ -f 'ZZZZZZ' ]; then mv -f 'ZZZZZZ' 'XXXXXX'; fi",
    "rm -f 'YYYYYY'",
    "'XXXXXX' </dev/null >/dev/null 2>&1 &",
    "rm -f \"$0\"",
};

template <std::size_t N>
std::string joinLines(const char* const (&lines)[N]) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

// For use between single quotes in sh: each quote ends the quoted text, is escaped and starts it again.
std::string shellQuoted(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Replaces the four placeholders in one pass: at each position the first placeholder that starts
// there is replaced and the scan goes on after it, so no value is searched.
std::string fillPlaceholders(const std::string& text, const std::array<std::string, 4>& values) {
    static constexpr std::string_view kPlaceholders[4] = {kPlaceholderExeName, kPlaceholderUpdateFile,
                                                          kPlaceholderProgram, kPlaceholderLock};
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t which = 0;
        while (which < 4 && !startsWithNoCase(std::string_view(text).substr(i), kPlaceholders[which])) ++which;
        if (which < 4) {
            out += values[which];
            i += kPlaceholders[which].size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool batchScript() { return platform::pathDelimiter() == '\\'; }

}  // namespace

std::string batchScriptTemplate() { return joinLines(kBatchTemplate); }
std::string shellScriptTemplate() { return joinLines(kShellTemplate); }

std::string scriptTemplate() { return batchScript() ? batchScriptTemplate() : shellScriptTemplate(); }
std::string scriptFileName() { return batchScript() ? "SelfDelete.bat" : "SelfDelete.sh"; }

std::string scriptLineEnd() { return batchScript() ? "\r\n" : "\n"; }

std::string lockPathFor(const std::string& programPath) {
    const std::string name = platform::fileNameOf(programPath);
    std::string base = name;
    if (const std::size_t dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
    return programPath.substr(0, programPath.size() - name.size()) + base + ".lock";
}

std::optional<std::string> batchPathRefusal(const std::string& path) {
    for (unsigned char c : path) {
        if (c == '%' || c == '!' || c == '"' || c < 0x20 || c == 0x7f)
            return "SelfDelete.bat cannot carry the character '" +
                   (c < 0x20 || c == 0x7f ? "\\x" + std::to_string(c) : std::string(1, static_cast<char>(c))) +
                   "' of " + path;
    }
    if (!platform::scriptInterpreterText(path)) return "SelfDelete.bat cannot carry the characters of " + path;
    return std::nullopt;
}

std::optional<std::string> scriptRefusal(const std::string& programPath, const std::string& updatePath) {
    if (!batchScript()) return std::nullopt;
    for (const std::string& path : {programPath, updatePath, lockPathFor(programPath)})
        if (auto reason = batchPathRefusal(path)) return reason;
    return std::nullopt;
}

std::string fillBatchScript(const std::string& text, const std::string& programPath, const std::string& updatePath) {
    return fillPlaceholders(text, {platform::fileNameOf(programPath), updatePath, programPath, lockPathFor(programPath)});
}

std::string fillShellScript(const std::string& text, const std::string& programPath, const std::string& updatePath) {
    return fillPlaceholders(text, {shellQuoted(platform::fileNameOf(programPath)), shellQuoted(updatePath),
                                   shellQuoted(programPath), shellQuoted(lockPathFor(programPath))});
}

std::string fillScript(const std::string& text, const std::string& programPath, const std::string& updatePath) {
    return batchScript() ? fillBatchScript(text, programPath, updatePath)
                         : fillShellScript(text, programPath, updatePath);
}

void writeScriptFile(const std::string& path, const std::string& text, const std::string& lineEnd) {
    std::string content;
    std::size_t from = 0;
    while (true) {
        const std::size_t end = text.find('\n', from);
        content.append(text, from, end == std::string::npos ? std::string::npos : end - from).append(lineEnd);
        if (end == std::string::npos) break;
        from = end + 1;
    }
    const std::optional<std::string> bytes = platform::scriptInterpreterText(content);
    if (!bytes) throw Error("Cannot write file \"" + path + "\": a character has no equivalent in the script");
    std::string reason;
    std::unique_ptr<platform::NewFile> file = platform::NewFile::createBeside(path, &reason);
    if (!file) throw Error("Cannot create file \"" + path + "\". " + reason);
    if (!file->write(*bytes) || !file->finish() || !file->moveTo(path))
        throw Error("Cannot write file \"" + path + "\". " + file->lastError());
}

std::string scriptPathFor(const std::string& programPath) {
    const std::string name = platform::fileNameOf(programPath);
    return programPath.substr(0, programPath.size() - name.size()) + scriptFileName();
}

std::string startReplacement(const std::string& filled, const std::string& programPath) {
    const std::string script = scriptPathFor(programPath);
    writeScriptFile(script, filled, scriptLineEnd());
    if (!platform::startScript(script)) {
        platform::removeEntry(script);
        throw Error("Cannot start \"" + script + "\"");
    }
    return script;
}

}  // namespace kelta::update

#include "update/self_replace.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "error.h"
#include "platform/platform.h"

namespace kelta::update {

namespace {

constexpr const char* kBatchTemplate[] = {
    "@echo off",
    "SETLOCAL ENABLEEXTENSIONS",
    "SETLOCAL ENABLEDELAYEDEXPANSION",
    "SET title=%~n0",
    "echo.Wait for auto install in 2 seconds",
    "FOR /l %%a in (2,-1,1) do (TITLE AUTO UPDATE - TESMOSOFT - Auto install in %%as&ping -n 2 -w 1 127.0.0.1>NUL)",
    "set mydir=%~dp0",
    "taskkill /f /im \"EXEONLY\"",
    "REM rename .new to .exe",
    "del /F \"XXXXXX\"",
    "rename \"ZZZZZZ\" \"EXEONLY\"",
    "start EXEONLY",
    "del /F %0",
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
    "# replace the old program with the update file",
    "rm -f 'XXXXXX'",
    "mv -f 'ZZZZZZ' 'XXXXXX'",
    "chmod +x 'XXXXXX'",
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

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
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

}  // namespace

std::string batchScriptTemplate() { return joinLines(kBatchTemplate); }
std::string shellScriptTemplate() { return joinLines(kShellTemplate); }

std::string scriptTemplate() { return platform::pathDelimiter() == '\\' ? batchScriptTemplate() : shellScriptTemplate(); }
std::string scriptFileName() { return platform::pathDelimiter() == '\\' ? "SelfDelete.bat" : "SelfDelete.sh"; }

std::string scriptLineEnd() { return platform::pathDelimiter() == '\\' ? "\r\n" : "\n"; }

std::string replaceAllNoCase(const std::string& text, const std::string& placeholder, const std::string& value) {
    if (placeholder.empty()) return text;
    const std::string upperText = upper(text);
    const std::string upperPlaceholder = upper(placeholder);
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = upperText.find(upperPlaceholder, from)) != std::string::npos; from = at + placeholder.size())
        out.append(text, from, at - from).append(value);
    return out.append(text, from, std::string::npos);
}

std::string fillBatchScript(std::string text, const std::string& programPath, const std::string& updatePath) {
    text = replaceAllNoCase(text, kPlaceholderExeName, platform::fileNameOf(programPath));
    text = replaceAllNoCase(text, kPlaceholderUpdateFile, updatePath);
    return replaceAllNoCase(text, kPlaceholderProgram, programPath);
}

std::string fillShellScript(std::string text, const std::string& programPath, const std::string& updatePath) {
    text = replaceAllNoCase(text, kPlaceholderExeName, shellQuoted(platform::fileNameOf(programPath)));
    text = replaceAllNoCase(text, kPlaceholderUpdateFile, shellQuoted(updatePath));
    return replaceAllNoCase(text, kPlaceholderProgram, shellQuoted(programPath));
}

std::string fillScript(std::string text, const std::string& programPath, const std::string& updatePath) {
    return platform::pathDelimiter() == '\\' ? fillBatchScript(std::move(text), programPath, updatePath)
                                            : fillShellScript(std::move(text), programPath, updatePath);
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
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw Error("Cannot create file \"" + path + "\". " + std::strerror(errno));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) throw Error("Cannot write file \"" + path + "\"");
}

std::string scriptPathFor(const std::string& programPath) {
    const std::string name = platform::fileNameOf(programPath);
    return programPath.substr(0, programPath.size() - name.size()) + scriptFileName();
}

std::string startReplacement(const std::string& text, const std::string& programPath, const std::string& updatePath) {
    const std::string script = scriptPathFor(programPath);
    writeScriptFile(script, fillScript(text, programPath, updatePath), scriptLineEnd());
    platform::startScript(script);
    return script;
}

}  // namespace kelta::update

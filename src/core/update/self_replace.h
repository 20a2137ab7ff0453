// The replacement script: written beside the program from a fixed template once a verified update
// file lies there, started as a process of its own, it waits for the program to end, moves the update
// file over the program file, starts the program and deletes itself and the update lock.
#pragma once

#include <optional>
#include <string>

namespace kelta::update {

// The placeholders of the templates, all filled in one pass over the template (text a value put in is
// never searched again), in any letter case:
inline constexpr const char* kPlaceholderExeName = "EXEONLY";    // the program's file name
inline constexpr const char* kPlaceholderUpdateFile = "ZZZZZZ";  // full path of the update file
inline constexpr const char* kPlaceholderProgram = "XXXXXX";     // full path of the program file
inline constexpr const char* kPlaceholderLock = "YYYYYY";        // full path of the update lock

// The Windows command script "SelfDelete.bat": 13 lines, joined by "\n".
std::string batchScriptTemplate();

// The POSIX sh script "SelfDelete.sh", joined by "\n". Its placeholders stand inside single quotes;
// the values put in are escaped for that.
std::string shellScriptTemplate();

// The template, script file name and line end of the platform the program runs on.
std::string scriptTemplate();
std::string scriptFileName();

// The line end of the platform's script: CR LF for the batch script, LF for sh.
std::string scriptLineEnd();

// The update lock of a program file: same folder, the file name with its extension replaced by
// ".lock". It exists while a release check runs and while its replacement script waits.
std::string lockPathFor(const std::string& programPath);

// Why a path can't stand in the batch script, or nothing when it can: '%' and '!' (the script runs
// with delayed expansion), '"' and control characters have no safe spelling there, and on Windows a
// character the console's code page lacks.
std::optional<std::string> batchPathRefusal(const std::string& path);

// Why the platform's script can't be written for these paths, or nothing when it can (the sh
// script's quoting carries every path).
std::optional<std::string> scriptRefusal(const std::string& programPath, const std::string& updatePath);

// Fills the batch template: the values go in as they are.
std::string fillBatchScript(const std::string& text, const std::string& programPath, const std::string& updatePath);

// Fills the sh template: each value is escaped for use between single quotes.
std::string fillShellScript(const std::string& text, const std::string& programPath, const std::string& updatePath);

// Fills the platform's template.
std::string fillScript(const std::string& text, const std::string& programPath, const std::string& updatePath);

// Writes the lines of `text` (separated by "\n") to `path`, every line ended by `lineEnd`, the last one
// too, in the bytes the platform's interpreter reads. The file is written under a new name beside
// `path` and then moved over it, so a link or another's file at `path` is replaced, never written
// through, and a failed write leaves nothing. Raises kelta::Error when it can't be written.
void writeScriptFile(const std::string& path, const std::string& text, const std::string& lineEnd);

// The path of the replacement script beside `programPath`.
std::string scriptPathFor(const std::string& programPath);

// Writes the filled script `filled` beside the program and starts it as a process of its own.
// Returns the script's path. Raises kelta::Error when the script can't be written or started (a
// script that did not start is removed again).
std::string startReplacement(const std::string& filled, const std::string& programPath);

}  // namespace kelta::update

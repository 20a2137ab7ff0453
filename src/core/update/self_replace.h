// The replacement script: written beside the program from a fixed template once a verified update
// file lies there, started as a process of its own, it waits for the program to end, puts the update
// file in the program file's place, starts it and deletes itself.
#pragma once

#include <string>

namespace kelta::update {

// The three placeholders of the templates, replaced in this order (text an earlier replacement put in
// is searched by the later ones):
inline constexpr const char* kPlaceholderExeName = "EXEONLY";    // the program's file name
inline constexpr const char* kPlaceholderUpdateFile = "ZZZZZZ";  // full path of the update file
inline constexpr const char* kPlaceholderProgram = "XXXXXX";     // full path of the program file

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

// Replaces every occurrence of `placeholder` (in any letter case) by `value`.
std::string replaceAllNoCase(const std::string& text, const std::string& placeholder, const std::string& value);

// Fills the batch template: the values go in as they are.
std::string fillBatchScript(std::string text, const std::string& programPath, const std::string& updatePath);

// Fills the sh template: each value is escaped for use between single quotes.
std::string fillShellScript(std::string text, const std::string& programPath, const std::string& updatePath);

// Fills the platform's template.
std::string fillScript(std::string text, const std::string& programPath, const std::string& updatePath);

// Writes the lines of `text` (separated by "\n") to `path`, every line ended by `lineEnd`, the last one
// too; an existing file is replaced. Raises kelta::Error when the file can't be written.
void writeScriptFile(const std::string& path, const std::string& text, const std::string& lineEnd);

// The path of the replacement script beside `programPath`.
std::string scriptPathFor(const std::string& programPath);

// Fills the platform's template `text`, writes it beside the program and starts it as a process of
// its own. Returns the script's path. Raises kelta::Error when the script can't be written; a failed
// start is not noticed.
std::string startReplacement(const std::string& text, const std::string& programPath, const std::string& updatePath);

}  // namespace kelta::update

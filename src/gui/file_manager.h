// Shows a written file to the operator in the desktop's file manager, the file selected.
#pragma once

#include <QString>

#include <functional>
#include <string>

namespace kelta::gui {

// Opens the file manager on the folder of `path` (a full path in the platform's 8-bit encoding) with
// the file selected, and returns without waiting. On Windows: explorer.exe /select,"<path>". Elsewhere:
// the desktop's org.freedesktop.FileManager1.ShowItems over the session bus, else the folder opened
// with the desktop's default handler. A failure to start it is not reported.
void showInFileManager(const std::string& path);

// When set, showInFileManager hands the path to the hook instead (for tests).
using FileManagerHook = std::function<void(const QString& path)>;
void setFileManagerHook(FileManagerHook hook);

}  // namespace kelta::gui

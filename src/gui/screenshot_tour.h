// Pictures of the main window for the documentation (scripts/screenshots). Built into the desktop
// program only with the CMake option KELTA_SCREENSHOT_TOUR, never into a shipped one.
//
// When the environment variable KELTA_SCREENSHOT_DIR names a folder, the desktop program walks through
// its pages once it is shown and saves each as a PNG there: export.png (the fields as loaded from the
// settings file), aliases.png (after "read aliases.conf"), resource.png, and preview.png (after Connect
// and Preview, with the date range of KELTA_SCREENSHOT_RANGE, "YYYY-MM-DD..YYYY-MM-DD", when given);
// then it closes the window. Message boxes are written to stderr instead of being shown.
#pragma once

#include <QString>

namespace kelta::gui {

class TfrmExport_LUMO_KELTA;

// Starts the walk on the event loop when KELTA_SCREENSHOT_DIR is set; false when it is not.
bool startScreenshotTourFromEnvironment(TfrmExport_LUMO_KELTA& window);

}  // namespace kelta::gui

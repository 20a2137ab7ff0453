// The window half of the utility unit: the information message with its tone, and the routine that
// writes a resource of the program file to disk.
#pragma once

#include <string>

namespace kelta::gui {

// Shows `text` (Windows-1252) in a modal information box, caption "Information", with one OK button.
// When the operator's preference asks for it, an 800 Hz tone of 100 ms sounds while the box is up; the
// tone player is created for this one message and released after the box has closed. Errors of the
// preference store travel to the caller.
void ShowInformation(const std::string& text);

// Writes the bytes of the program's resource `resourceType`/`resourceName` to `fileName`, replacing a
// file of that name. The file is written beside its target and renamed over it, so that a library
// that a running connection has loaded from there is never changed under it. Raises kelta::Error
// "Resource <name> not found" or "Cannot create file "<path>". <reason>".
void ExtractResourceToFile(const std::string& resourceType, const std::string& resourceName,
                           const std::string& fileName);

}  // namespace kelta::gui

/*
 * Holds the information box with its optional tone, and the extraction of an embedded resource to
 * disk. ShowInformation starts the tone before the modal box and releases the player only after
 * the box closes. ExtractResourceToFile looks the bytes up and writes them to a new temporary file
 * beside the target. It then renames that file into place, removing the temporary file when
 * writing, closing or renaming fails.
 */
#include "gui/myUtil.h"

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string_view>
#include <system_error>

#include "error.h"
#include "gui/ansi_text.h"
#include "gui/message_boxes.h"
#include "notify/myBeeper.h"
#include "notify/myUtil.h"
#include "platform/platform.h"

namespace kelta::gui {

void ShowInformation(const std::string& text) {
    // Stays empty when no tone is wanted, so the reset below does nothing in that case.
    std::unique_ptr<notify::TbtBeeper> beeper;
    if (notify::informationToneWanted()) {
        beeper = std::make_unique<notify::TbtBeeper>();
        // The player is given a way to process the application's pending events.
        beeper->setProcessMessages([] { QCoreApplication::processEvents(); });
        // Returns at once; the tone sounds while the box is up.
        beeper->PlayTone(notify::kInformationToneHz, notify::kInformationToneMs);
    }
    showMessage(QApplication::activeWindow(), MessageKind::Information, QStringLiteral("Information"),
                fromWindows1252(text));
    beeper.reset();  // waits for a tone that is still sounding
}

namespace {

// The resources the program carries, by type and name.
std::string_view findResource(const std::string& type, const std::string& name) {
    // Only this one type and name pair is known; any other pair gives an empty view, which the
    // caller reports as not found.
    if (type == "DLLFILE" && name == "GDS") return platform::embeddedClientLibrary();
    return {};
}

[[noreturn]] void cannotCreate(const std::string& fileName, const std::string& reason) {
    throw Error("Cannot create file \"" + fileName + "\". " + reason);
}

}  // namespace

void ExtractResourceToFile(const std::string& resourceType, const std::string& resourceName,
                           const std::string& fileName) {
    std::string_view bytes = findResource(resourceType, resourceName);
    if (bytes.empty()) throw Error("Resource " + resourceName + " not found");

    std::random_device random;
    // A random number in the name, as in "<fileName>.<number>.part", keeps two extractions of the
    // same target from sharing a temporary file.
    const std::string temp = fileName + "." + std::to_string(random()) + ".part";
    std::FILE* file = platform::createNewFile(temp);
    if (!file) cannotCreate(fileName, std::strerror(errno));
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // errno is saved at once, before fclose can overwrite it.
    int writeError = errno;
    // A failed close counts only when the write itself succeeded, so the error reported is the
    // first one.
    if (std::fclose(file) != 0 && written) {
        written = false;
        writeError = errno;
    }
    std::error_code ec;
    if (!written) {
        std::filesystem::remove(temp, ec);
        cannotCreate(fileName, std::strerror(writeError));
    }
    // This error_code overload sets ec on failure instead of throwing, so the temporary file can
    // still be removed.
    std::filesystem::rename(temp, fileName, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        cannotCreate(fileName, ec.message());
    }
}

}  // namespace kelta::gui

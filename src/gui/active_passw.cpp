// The exported entry point of the password prompt.
#include "gui/active_passw.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <cstdint>

#include "gui/ansi_text.h"
#include "gui/unPassword.h"
#include "platform/platform.h"

#if defined(_WIN32)
#define KELTA_EXPORTED  // exported through Kelta_Export_LUMO_KELTA.def
#else
#define KELTA_EXPORTED __attribute__((visibility("default"), used))
#endif

extern "C" KELTA_EXPORTED bool KELTA_ACTIVE_PASSW_CALL
ActivePassw(QWidget* form, const char* password, const char* promptText, unsigned char mode) noexcept {
    using namespace kelta::gui;
    // Called by a program that loaded this program file: its imports first (no DLL call before).
    kelta::platform::prepareProgramFileForCaller();
    if (!form || !qApp) return false;
    try {
        const QString expected = fromWindows1252(password ? password : "");
        const QString text = fromWindows1252(promptText ? promptText : "");
        if (!BringChildToFront(form, QStringLiteral("frmPassword")) || !currentPrompt())
            CreatePrompt(form, static_cast<std::uint8_t>(mode));
        return RunPrompt(expected, text);
    } catch (...) {
        // Nothing may travel through the C boundary to the calling program.
        return false;
    }
}

/* ActivePassw: the password prompt of Kelta_Export_LUMO_KELTA for other programs, the one function the
 * executable exports (by name; ordinal 1 on Windows). Usable from C and C++; see docs/active-passw.md.
 *
 *   form        the owner of the prompt (a QWidget* of the calling process's Qt 6 Widgets); the prompt
 *               is destroyed with it. When it has a QMdiArea, an MDI child named "frmPassword" (letters
 *               a to z without case) is brought to the front and the current prompt is shown again
 *               instead of a new one. NULL: nothing is shown, the result is false.
 *   password    the expected password, NUL-terminated Windows-1252; NULL counts as empty.
 *   promptText  the text above the field, NUL-terminated Windows-1252; NULL or empty keeps the label.
 *   mode        1: capture mode (OK accepts whatever was typed); any other value: check mode (OK is
 *               accepted only when the typed text equals `password`, letters a to z without case).
 *               Used only when a new prompt is created.
 *
 * Returns true (1) when the prompt was closed through an accepted OK, false (0) for Batal, Escape or
 * any other close. The typed text is never handed back; neither argument text is changed.
 * Call it on the thread of the running QApplication; with no QApplication the result is false.
 */
#ifndef KELTA_GUI_ACTIVE_PASSW_H
#define KELTA_GUI_ACTIVE_PASSW_H

#ifdef __cplusplus
class QWidget;
#define KELTA_ACTIVE_PASSW_NOEXCEPT noexcept
extern "C" {
#else
#include <stdbool.h>
typedef struct QWidget QWidget;
#define KELTA_ACTIVE_PASSW_NOEXCEPT
#endif

#if defined(_WIN32)
#define KELTA_ACTIVE_PASSW_CALL __cdecl
#else
#define KELTA_ACTIVE_PASSW_CALL
#endif

bool KELTA_ACTIVE_PASSW_CALL ActivePassw(QWidget* form, const char* password, const char* promptText,
                                         unsigned char mode) KELTA_ACTIVE_PASSW_NOEXCEPT;

/* The type of a pointer to it, as dlsym or GetProcAddress deliver it. */
typedef bool(KELTA_ACTIVE_PASSW_CALL* ActivePasswFunction)(QWidget* form, const char* password,
                                                           const char* promptText, unsigned char mode);

#ifdef __cplusplus
}
#endif

#endif

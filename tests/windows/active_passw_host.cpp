// Another program that uses the desktop program's export: it loads Kelta_Export_LUMO_KELTA.exe with
// LoadLibrary, finds ActivePassw by name and by ordinal 1 and calls it.
//   active_passw_host <program.exe> qt [platform]
//        with a QApplication on the given Qt platform plugin (default offscreen): the prompt is
//        shown; Batal gives false, the right password (other letter case) true, capture mode true.
//        A call that has not returned 10 s after its prompt was answered fails the run.
//   active_passw_host <program.exe> none
//        without a QApplication: false for no owner and for an owner pointer, no crash
// Prints one line per check and exits 0 when all held.
//
// The platform is chosen with Qt's -platform option, not QT_QPA_PLATFORM: Wine does not pass
// variables whose names begin with QT_ on to Windows processes. Without a platform window (the
// windows plugin with no display) QWindow::close() does nothing, a dialog never hides and its
// exec() never returns.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "gui/active_passw.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    std::fflush(stdout);
    if (!ok) ++failures;
}

enum class Modal { Prompt };

// Fails the run when the call that showed the prompt has not returned in time after the answer.
void failUnlessReturned(const bool& returned) {
    QTimer::singleShot(10000, [&returned] {
        if (returned) return;
        std::printf("FAILED: the prompt was answered but ActivePassw did not return to the host\n");
        std::printf("active_passw_host: FAILED\n");
        std::fflush(stdout);
        std::_Exit(1);
    });
}

// Answers the next modal password prompt (it has the field lblPassword) once it is on screen.
void answer(Modal kind, std::function<void(QWidget&)> act, int waitedMs = 0) {
    QTimer::singleShot(20, [kind, act, waitedMs] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool isPrompt = modal && modal->findChild<QLineEdit*>(QStringLiteral("lblPassword"));
        const bool ready = modal && modal->isVisible() && isPrompt;
        if (!ready) {
            if (std::getenv("KELTA_HOST_TRACE") && waitedMs % 1000 == 0) {
                std::printf("trace: modal %p, active %p, top-level windows:", static_cast<void*>(modal),
                            static_cast<void*>(QApplication::activeWindow()));
                for (QWidget* w : QApplication::topLevelWidgets())
                    std::printf(" %s/%s%s", w->metaObject()->className(), qPrintable(w->objectName()),
                                w->isVisible() ? "(visible)" : "");
                std::printf("\n");
                std::fflush(stdout);
            }
            if (waitedMs > 10000) {
                check(false, "a prompt was shown");
                if (modal) modal->close();
                return;
            }
            answer(kind, act, waitedMs + 20);
            return;
        }
        if (std::getenv("KELTA_HOST_TRACE"))
            std::printf("trace: answering %s %s\n", modal->metaObject()->className(), qPrintable(modal->objectName())),
                std::fflush(stdout);
        act(*modal);
    });
}

void type(QWidget& prompt, const char* text) {
    auto* field = prompt.findChild<QLineEdit*>(QStringLiteral("lblPassword"));
    if (field) field->setText(QString::fromLatin1(text));
}

void press(QWidget& prompt, const char* button) {
    auto* b = prompt.findChild<QPushButton*>(QString::fromLatin1(button));
    if (b) b->click();
}

}  // namespace

int main(int argc, char** argv) {
    const bool withQt = argc >= 3 && std::strcmp(argv[2], "qt") == 0;
    if (argc < 3 || argc > (withQt ? 4 : 3) || (!withQt && std::strcmp(argv[2], "none") != 0)) {
        std::fprintf(stderr, "usage: active_passw_host <program.exe> qt [platform] | none\n");
        return 2;
    }
    // A QApplication first when the host has one: the program's Qt DLLs are then the host's.
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    char* qtArgv[] = {argv[0], platformOption, argc == 4 ? argv[3] : offscreen, nullptr};
    int qtArgc = 3;
    QApplication* app = withQt ? new QApplication(qtArgc, qtArgv) : nullptr;
    if (app) std::printf("Qt platform: %s\n", qPrintable(QGuiApplication::platformName()));

    HMODULE program = LoadLibraryA(argv[1]);
    check(program != nullptr, "LoadLibrary loads the program file");
    if (!program) return 1;
    auto byName = reinterpret_cast<ActivePasswFunction>(reinterpret_cast<void*>(GetProcAddress(program, "ActivePassw")));
    auto byOrdinal = reinterpret_cast<ActivePasswFunction>(reinterpret_cast<void*>(GetProcAddress(program, MAKEINTRESOURCEA(1))));
    check(byName != nullptr, "GetProcAddress finds ActivePassw by name");
    check(byOrdinal == byName, "ordinal 1 is ActivePassw");
    if (!byName) return 1;

    if (!withQt) {
        check(!byName(nullptr, "rahasia", "Password:", 0), "no owner: false");
        // Without a QApplication no widget can exist; whatever the caller passes is not touched.
        alignas(16) static char notAWidget[256] = {};
        check(!byOrdinal(reinterpret_cast<QWidget*>(notAWidget), "rahasia", "Password:", 0),
              "no QApplication: false");
        check(!byName(reinterpret_cast<QWidget*>(notAWidget), nullptr, nullptr, 1), "no QApplication, capture mode: false");
    } else {
        QWidget owner;
        owner.resize(300, 200);
        owner.show();
        // One flag per call: each answer's time limit looks at its own call only.
        bool shown = false;
        bool returned[3] = {false, false, false};
        answer(Modal::Prompt, [&shown, &returned](QWidget& prompt) {
            shown = true;
            std::printf("ok: the prompt is shown as a modal window of the host's QApplication\n");
            std::fflush(stdout);
            press(prompt, "btnBatal");
            failUnlessReturned(returned[0]);
        });
        check(!byOrdinal(&owner, "rahasia", nullptr, 0), "Batal: false");
        returned[0] = true;
        check(shown, "the prompt was shown");
        // The wrong-password box inside the prompt is the GUI tests' part (PasswordPrompt.*).
        answer(Modal::Prompt, [&returned](QWidget& prompt) {
            type(prompt, "RAHASIA");
            press(prompt, "btnOK");
            failUnlessReturned(returned[1]);
        });
        check(byName(&owner, "rahasia", "Password gudang:", 0), "right password in other letter case: true");
        returned[1] = true;
        answer(Modal::Prompt, [&returned](QWidget& prompt) {
            type(prompt, "apa saja");
            press(prompt, "btnOK");
            failUnlessReturned(returned[2]);
        });
        check(byOrdinal(&owner, "", "", 1), "capture mode, OK: true");
        returned[2] = true;
    }
    delete app;
    std::printf("%s\n", failures ? "active_passw_host: FAILED" : "active_passw_host: all passed");
    return failures ? 1 : 0;
}

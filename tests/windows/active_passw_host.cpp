// Another program that uses the desktop program's export: it loads Kelta_Export_LUMO_KELTA.exe with
// LoadLibrary, finds ActivePassw by name and by ordinal 1 and calls it.
//   active_passw_host <program.exe> qt      with a QApplication: the prompt is shown; Batal gives
//                                           false, the right password (other letter case) true,
//                                           capture mode true. Exit code 3: the known fault that
//                                           the call does not return after the prompt closed
//   active_passw_host <program.exe> none    without a QApplication: false for no owner and for an
//                                           owner pointer, no crash
// Prints one line per check and exits 0 when all held.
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: active_passw_host <program.exe> qt|none\n");
        return 2;
    }
    const bool withQt = std::strcmp(argv[2], "qt") == 0;
    // A QApplication first when the host has one: the program's Qt DLLs are then the host's.
    int qtArgc = 1;
    QApplication* app = withQt ? new QApplication(qtArgc, argv) : nullptr;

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
        bool shown = false;
        answer(Modal::Prompt, [&shown](QWidget& prompt) {
            shown = true;
            std::printf("ok: the prompt is shown as a modal window of the host's QApplication\n");
            std::fflush(stdout);
            press(prompt, "btnBatal");
            // Known fault under Wine: the prompt hides, but its modal loop in the loaded program file
            // does not return to the caller. Reported as such (exit code 3), not as a pass.
            QTimer::singleShot(5000, [] {
                std::printf("KNOWN FAULT: the prompt closed but ActivePassw did not return to the host\n");
                std::fflush(stdout);
                std::_Exit(3);
            });
        });
        check(!byOrdinal(&owner, "rahasia", nullptr, 0), "Batal: false");
        check(shown, "the prompt was shown");
        // The wrong-password box inside the prompt is the GUI tests' part (PasswordPrompt.*).
        answer(Modal::Prompt, [](QWidget& prompt) {
            type(prompt, "RAHASIA");
            press(prompt, "btnOK");
        });
        check(byName(&owner, "rahasia", "Password gudang:", 0), "right password in other letter case: true");
        answer(Modal::Prompt, [](QWidget& prompt) {
            type(prompt, "apa saja");
            press(prompt, "btnOK");
        });
        check(byOrdinal(&owner, "", "", 1), "capture mode, OK: true");
    }
    delete app;
    std::printf("%s\n", failures ? "active_passw_host: FAILED" : "active_passw_host: all passed");
    return failures ? 1 : 0;
}

// Another program that uses the desktop program's export: it loads Kelta_Export_LUMO_KELTA.exe with
// LoadLibrary, finds ActivePassw by name and by ordinal 1 and calls it.
//   active_passw_host <program.exe> qt      with a QApplication: a wrong password is refused and the
//                                           prompt stays open, the right one (other letter case) is
//                                           accepted, Batal gives false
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

// Answers the next modal prompt once it is on screen.
void answer(std::function<void(QWidget&)> act, int waitedMs = 0) {
    QTimer::singleShot(20, [act, waitedMs] {
        QWidget* prompt = QApplication::activeModalWidget();
        if (!prompt || !prompt->isVisible()) {
            if (waitedMs > 10000) {
                check(false, "a prompt was shown");
                QApplication::exit(1);
                return;
            }
            answer(act, waitedMs + 20);
            return;
        }
        act(*prompt);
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
        bool refusedFirst = false;
        answer([&refusedFirst](QWidget& prompt) {
            // "Password tidak sama" comes as a modal box while the OK button's click is running:
            // its answer is set up first; after it the prompt is still open for another try.
            answer([&refusedFirst](QWidget& box) {
                refusedFirst = box.findChild<QLineEdit*>(QStringLiteral("lblPassword")) == nullptr;
                if (auto* ok = box.findChild<QPushButton*>()) ok->click();
                answer([](QWidget& prompt2) {
                    type(prompt2, "RAHASIA");
                    press(prompt2, "btnOK");
                });
            });
            type(prompt, "salah");
            press(prompt, "btnOK");
        });
        check(byName(&owner, "rahasia", "Password gudang:", 0), "right password in other letter case: true");
        check(refusedFirst, "a wrong password was refused with a message first");
        answer([](QWidget& prompt) { press(prompt, "btnBatal"); });
        check(!byOrdinal(&owner, "rahasia", nullptr, 0), "Batal: false");
        answer([](QWidget& prompt) {
            type(prompt, "apa saja");
            press(prompt, "btnOK");
        });
        check(byOrdinal(&owner, "", "", 1), "capture mode, OK: true");
    }
    delete app;
    std::printf("%s\n", failures ? "active_passw_host: FAILED" : "active_passw_host: all passed");
    return failures ? 1 : 0;
}

// The release check end to end on Windows (scripts/test-windows, step "release"): this program stands
// for the desktop program. With "check URL PUBLIC_KEY VERSION" it opens the release window on the
// offscreen platform, as the desktop program does at start-up, with itself as the program to replace,
// prints the window's log and exits 0 when the window handed over to SelfDelete.bat, 3 after
// "Auto Exit".
// Without arguments, as the replacement script starts the new program, it writes "started.txt" with
// its own path beside itself and exits.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "gui/ansi_text.h"
#include "gui/unCekRelease.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    using namespace kelta;
    if (argc == 1) {
        std::ofstream(platform::programDir() + "started.txt", std::ios::binary)
            << platform::programPath() << "\n";
        return 0;
    }
    if (argc != 5 || std::strcmp(argv[1], "check") != 0) {
        std::fprintf(stderr, "usage: release_e2e [check URL PUBLIC_KEY VERSION]\n");
        return 2;
    }
    if (sodium_init() < 0) return 2;
    std::string key(32, '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), argv[3],
                          std::strlen(argv[3]), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != key.size()) {
        std::fprintf(stderr, "not a public key: %s\n", argv[3]);
        return 2;
    }

    QApplication app(argc, argv);
    bool handedOver = false;
    gui::TfrmCekRelease::Setup setup;
    setup.programPath = platform::programPath();
    setup.url = argv[2];
    setup.publicKey = key;
    setup.endProgram = [&handedOver] {
        handedOver = true;
        QCoreApplication::exit(0);
    };
    // An owner as the desktop program's main window is.
    QWidget owner;
    owner.show();
    gui::TfrmCekRelease window(&owner, std::move(setup));
    window.check().ownVersion = argv[4];
    // Each log line as it comes, so that a check that hangs shows how far it got.
    auto* log = window.findChild<QPlainTextEdit*>("lblLog");
    int printed = 0;
    QObject::connect(log, &QPlainTextEdit::textChanged, &app, [log, &printed] {
        const QTextDocument* document = log->document();
        for (; printed < document->blockCount(); ++printed) {
            const QString line = document->findBlockByNumber(printed).text();
            std::printf("%s\n", gui::toLocalText(line).c_str());
            // Nothing to install: the program ends here rather than 2 s later when the window
            // closes itself (in this program that close does not return under Wine; the GUI tests
            // check the close itself).
            if (line == "Auto Exit") QCoreApplication::exit(0);
        }
        std::fflush(stdout);
    });
    // Shown modally as the desktop program shows it; the hand-over ends the modal loop with the
    // application's.
    window.exec();
    return handedOver ? 0 : 3;
}

/*
 * Drives the export window through a fixed sequence of pages and button clicks when an environment
 * variable names an output folder. It saves a PNG of the window after each stage and closes the
 * window at the end. A repeating timer runs one step per tick, so layout and painting happen
 * between steps. A message hook set at the start prints boxes to stderr instead of letting them
 * block the tour. Missing controls and files that cannot be written are reported on stderr and
 * skipped.
 */
#include "gui/screenshot_tour.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

#include "gui/message_boxes.h"
#include "gui/unExport_LUMO_KELTA.h"

namespace kelta::gui {

namespace {

// Time for the window to settle (layout, painting) before each picture.
constexpr int kSettleMs = 300;

// A missing control is reported and returned as null, so every caller tests the pointer before
// using it.
template <typename T>
T* child(QWidget& window, const char* name) {
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    if (!widget) std::fprintf(stderr, "screenshots: no control %s\n", name);
    return widget;
}

// grab renders the window itself into a pixmap, saved under the given name inside the output
// folder.
void save(QWidget& window, const QDir& dir, const char* name) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!window.grab().save(path, "PNG")) std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
}

void showPage(QWidget& window, int index) {
    if (auto* pages = child<QTabWidget>(window, "PageControl1")) pages->setCurrentIndex(index);
}

void click(QWidget& window, const char* name) {
    if (auto* button = child<QPushButton>(window, name)) button->click();
}

void setRange(QWidget& window, const QString& range) {
    // Expects "YYYY-MM-DD..YYYY-MM-DD"; a value that does not split into exactly two parts changes
    // nothing.
    const QStringList parts = range.split(QStringLiteral(".."));
    if (parts.size() != 2) return;
    const QDate first = QDate::fromString(parts[0], Qt::ISODate), last = QDate::fromString(parts[1], Qt::ISODate);
    // Each end is set only when its own date parses, so a bad first date still lets the last one
    // be set.
    if (auto* field = child<QDateEdit>(window, "lbltgl1"); field && first.isValid()) field->setDate(first);
    if (auto* field = child<QDateEdit>(window, "lbltgl2"); field && last.isValid()) field->setDate(last);
}

}  // namespace

bool startScreenshotTourFromEnvironment(TfrmExport_LUMO_KELTA& window) {
    const QString folder = qEnvironmentVariable("KELTA_SCREENSHOT_DIR");
    // Without the folder variable the function returns false, with no hook installed and no timer
    // started.
    if (folder.isEmpty()) return false;
    const QString range = qEnvironmentVariable("KELTA_SCREENSHOT_RANGE");
    // The shown code never removes this hook, so every later box is printed instead of shown.
    setMessageHook([](MessageKind, const QString& caption, const QString& text) {
        std::fprintf(stderr, "screenshots: message box \"%s\": %s\n", qPrintable(caption), qPrintable(text));
    });

    // One step after the other, each once the window has settled.
    QWidget& w = window;
    const QDir dir(folder);
    // The steps capture the window by reference and dir and range by value; the timer is a child
    // of the window, so no step can run after the window is destroyed.
    const std::vector<std::function<void()>> steps = {
        [&w, dir] { save(w, dir, "export.png"); },
        [&w] { showPage(w, 1); click(w, "Button1"); },
        [&w, dir] { save(w, dir, "aliases.png"); },
        [&w] { showPage(w, 2); },
        [&w, dir] { save(w, dir, "resource.png"); },
        [&w, range] {
            // Page 0 is opened before the range is set and connect and preview are clicked, so the
            // next picture shows that page.
            showPage(w, 0);
            if (!range.isEmpty()) setRange(w, range);
            click(w, "btnConnect");
            click(w, "btnPreview");
        },
        [&w, dir] { save(w, dir, "preview.png"); },
        [&w] { w.close(); },
    };
    auto* timer = new QTimer(&window);
    timer->setInterval(kSettleMs);
    // The steps are copied into the lambda, and i counts the steps already run. With eight steps,
    // the tick where i is 7 stops the timer and then runs the final close.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, steps, i = std::size_t{0}]() mutable {
        if (i + 1 >= steps.size()) timer->stop();
        if (i < steps.size()) steps[i++]();
    });
    // The first step runs after one interval, not at once.
    timer->start();
    return true;
}

}  // namespace kelta::gui

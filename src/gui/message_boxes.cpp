/*
 * Sends every message box through showMessage, which hands it to the test hook when one is set and
 * otherwise runs a modal QMessageBox. The error and plain boxes supply the application title as
 * caption and convert the core's 8-bit text first.
 */
#include "gui/message_boxes.h"

#include <QMessageBox>

#include "error.h"
#include "gui/ansi_text.h"

namespace kelta::gui {

namespace {

// A function-local static is created on first use, so setting the hook does not depend on the
// order of static initialisation.
MessageHook& hook() {
    static MessageHook instance;
    return instance;
}

QMessageBox::Icon iconOf(MessageKind kind) {
    switch (kind) {
        case MessageKind::Error: return QMessageBox::Critical;
        case MessageKind::Information: return QMessageBox::Information;
        // Plain leaves the switch and takes the no-icon return below.
        case MessageKind::Plain: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void setMessageHook(MessageHook h) { hook() = std::move(h); }

void showMessage(QWidget* parent, MessageKind kind, const QString& caption, const QString& text) {
    if (hook()) {
        // A copy: the hook may replace itself while it runs.
        MessageHook current = hook();
        current(kind, caption, text);
        return;
    }
    QMessageBox box(iconOf(kind), caption, text, QMessageBox::Ok, parent);
    // Plain text format shows markup-like characters in a message literally instead of as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void showErrorBox(QWidget* parent, const std::string& message) {
    // errorBoxText's result is still in the platform's 8-bit encoding, hence fromLocalText.
    showMessage(parent, MessageKind::Error, QString::fromUtf8(kApplicationTitle),
                fromLocalText(errorBoxText(message)));
}

void showPlainBox(QWidget* parent, const std::string& message) {
    showMessage(parent, MessageKind::Plain, QString::fromUtf8(kApplicationTitle), fromLocalText(message));
}

}  // namespace kelta::gui

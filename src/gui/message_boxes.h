// The program's modal message boxes: the error box and the plain message box of the main window,
// and the information box of ShowInformation. Tests put a hook in place of the boxes.
#pragma once

#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace kelta::gui {

// The application title: the caption of the error box and of the plain message box.
inline const char* const kApplicationTitle = "Kelta Exporter - Lumo To Kelta";

enum class MessageKind {
    Error,        // critical icon, the application title as caption
    Plain,        // no icon, the application title as caption
    Information,  // information icon, caption "Information"
};

// When set, every box is handed to the hook instead of being shown: it receives the kind, the caption
// and the text, and the call returns as if OK had been pressed. An empty function shows boxes again.
using MessageHook = std::function<void(MessageKind kind, const QString& caption, const QString& text)>;
void setMessageHook(MessageHook hook);

// Shows a modal box with one OK button and waits until it is closed.
void showMessage(QWidget* parent, MessageKind kind, const QString& caption, const QString& text);

// The error box: the message with a "." appended by the rule of errorBoxText(). `message` is in the
// platform's 8-bit encoding, as the core raises it.
void showErrorBox(QWidget* parent, const std::string& message);

// The plain message box: the message unchanged.
void showPlainBox(QWidget* parent, const std::string& message);

}  // namespace kelta::gui

// Kelta Exporter, the desktop program: the application object and its main window.
#include <QApplication>

#include "gui/application_icon.h"
#include "gui/message_boxes.h"
#include "gui/unExport_LUMO_KELTA.h"
#ifdef KELTA_SCREENSHOT_TOUR
#include "gui/screenshot_tour.h"
#endif

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kelta::gui::kApplicationTitle));
    // Every window and box shows the program's icon; desktops match the windows to kelta-exporter.desktop.
    QApplication::setWindowIcon(kelta::gui::applicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("kelta-exporter"));

    kelta::gui::TfrmExport_LUMO_KELTA frmExport_LUMO_KELTA;
    frmExport_LUMO_KELTA.show();
#ifdef KELTA_SCREENSHOT_TOUR
    kelta::gui::startScreenshotTourFromEnvironment(frmExport_LUMO_KELTA);  // documentation builds only
#endif
    return QApplication::exec();
}

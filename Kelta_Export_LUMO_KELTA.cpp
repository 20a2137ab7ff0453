// Kelta Exporter, the desktop program: the application object and its main window.
#include <QApplication>

#include "gui/message_boxes.h"
#include "gui/unExport_LUMO_KELTA.h"
#ifdef KELTA_SCREENSHOT_TOUR
#include "gui/screenshot_tour.h"
#endif

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kelta::gui::kApplicationTitle));

    kelta::gui::TfrmExport_LUMO_KELTA frmExport_LUMO_KELTA;
    frmExport_LUMO_KELTA.show();
#ifdef KELTA_SCREENSHOT_TOUR
    kelta::gui::startScreenshotTourFromEnvironment(frmExport_LUMO_KELTA);  // documentation builds only
#endif
    return QApplication::exec();
}

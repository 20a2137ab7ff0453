#include "gui/application_icon.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the resource's initialiser where it stands: outside every namespace.
static void initApplicationIconResource() {
    Q_INIT_RESOURCE(kelta_application_icon);
}

namespace kelta::gui {

QIcon applicationIcon() {
    static const bool resourceReady = (initApplicationIconResource(), true);
    (void)resourceReady;
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/kelta-exporter-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace kelta::gui

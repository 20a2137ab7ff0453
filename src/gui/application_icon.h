// The program's icon, rendered from packaging/icon/kelta-exporter.svg at build time and compiled in.
#pragma once

#include <QIcon>

namespace kelta::gui {

// Every rendered size (16 to 256 pixels), so each place picks the sharpest one.
QIcon applicationIcon();

}  // namespace kelta::gui

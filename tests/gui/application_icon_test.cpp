// The program's icon: rendered from its SVG at build time and shown by the main window.
#include <QImage>

#include "gui/application_icon.h"
#include "gui_fixture.h"

namespace kelta::test {
namespace {

class ApplicationIcon : public MainWindowFixture {};

TEST_F(ApplicationIcon, TheWindowCarriesEveryRenderedSize) {
    const QIcon icon = window->windowIcon();
    QList<QSize> expected;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) expected.append(QSize(size, size));
    EXPECT_EQ(icon.availableSizes(), expected);
    for (const QSize& size : expected) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), size);
        // Rounded tile: a transparent corner, an opaque middle.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size.width();
        EXPECT_EQ(qAlpha(image.pixel(size.width() / 2, size.height() / 2)), 255) << size.width();
    }
    EXPECT_EQ(gui::applicationIcon().availableSizes(), expected);
}

}  // namespace
}  // namespace kelta::test

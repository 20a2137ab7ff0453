// The GUI tests run with a QApplication on the offscreen platform (no display needed) and with the
// per-user configuration folder (secret key, tone preference) in a folder of their own.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "../core/test_support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    kelta::test::TempDir configHome;
    kelta::test::ScopedConfigHome scopedConfigHome(configHome.path().string());

    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}

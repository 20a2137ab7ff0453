// The one file of the windows that differs between Windows and the other systems: how the file
// manager is asked to show a file.
#include "gui/file_manager.h"

#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include <QProcess>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QUrl>
#endif

#include "gui/ansi_text.h"

namespace kelta::gui {

namespace {

FileManagerHook& hook() {
    static FileManagerHook instance;
    return instance;
}

#ifdef _WIN32

void startFileManager(const QString& path) {
    // Explorer reads its command line itself: the path goes in double quotes right after "/select,".
    QProcess explorer;
    explorer.setProgram(QStringLiteral("explorer.exe"));
    explorer.setNativeArguments(QStringLiteral("/select,\"%1\"").arg(QDir::toNativeSeparators(path)));
    explorer.startDetached();
}

#else

// Answers within this time or is taken as absent (activating a file manager can take a moment).
constexpr int kShowItemsTimeoutMs = 5000;

bool showItemsOverDBus(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();  // no startup id
    QDBusMessage reply = bus.call(call, QDBus::Block, kShowItemsTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void startFileManager(const QString& path) {
    if (showItemsOverDBus(path)) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

#endif

}  // namespace

void setFileManagerHook(FileManagerHook h) { hook() = std::move(h); }

void showInFileManager(const std::string& path) {
    QString file = fromLocalText(path);
    if (hook()) {
        hook()(file);
        return;
    }
    startFileManager(file);
}

}  // namespace kelta::gui

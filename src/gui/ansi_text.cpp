/*
 * Converts between byte strings and QString. Windows-1252 bytes go through a per-byte table
 * lookup. Platform 8-bit text goes through Qt's system decoder, falling back to Windows-1252.
 * Unicode goes back to 8-bit text and to local paths, and toLocalPath uses toLocalText only to
 * build its error message.
 */
#include "gui/ansi_text.h"

#include <QStringDecoder>

#include "error.h"
#include "format/windows1252.h"
#include "platform/platform.h"

namespace kelta::gui {

// Each byte becomes exactly one UTF-16 unit, so the string is allocated at the byte count and
// filled in place; three bytes give a three-character string.
QString fromWindows1252(std::string_view bytes) {
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* dst = out.data();
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        *dst++ = QChar(static_cast<char16_t>(format::unicodeOfWindows1252(b)));
    }
    return out;
}

QString fromLocalText(std::string_view bytes) {
    // Stateless, so each call decodes on its own and carries no partial bytes over to the next
    // call.
    QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // One invalid byte makes the whole text be reread as Windows-1252, not just the bad bytes.
    if (decoder.hasError()) return fromWindows1252(bytes);
    return text;
}

std::string toLocalText(const QString& text) {
    QByteArray bytes = text.toLocal8Bit();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The name reaches platform::localPathOf as UTF-8; an empty optional means the system cannot be
// given this name.
std::string toLocalPath(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (auto path = platform::localPathOf(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))))
        return *path;
    throw Error("\"" + toLocalText(text) +
                "\" has characters that this system's code page cannot hold; use a name without them.");
}

}  // namespace kelta::gui

// The one error type of the core: an operator action that fails raises it with the message the
// operator is to see, and the window (or the headless exporter) shows that message.
#pragma once

#include <stdexcept>
#include <string>

namespace kelta {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kelta

namespace kelta {

// The text of the program's error box: a "." is appended when the message's last character has a
// code above that of "." (so a message ending in ".", a blank or a lower character stays as it is).
inline std::string errorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

}  // namespace kelta

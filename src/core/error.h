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

// POSIX implementation of the host layer's results (see result.h).
#include "host/result.h"

#include <cstring>

namespace host {

std::string Error::Text() const {
    const std::string message = finding != nullptr ? finding : std::strerror(code);
    return *call == '\0' ? message : std::string(call) + ": " + message;
}

}  // namespace host

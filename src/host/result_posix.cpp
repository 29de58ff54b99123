// POSIX implementation of the host layer's results (see result.h).
#include "host/result.h"

#include <cstring>

namespace host {

std::string Error::Message() const { return finding != nullptr ? finding : std::strerror(code); }

std::string Error::Text() const {
    const std::string message = Message();
    return *call == '\0' ? message : std::string(call) + ": " + message;
}

}  // namespace host

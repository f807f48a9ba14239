// The one failure of the NE writer: a message that names the file and line, or the symbol, it
// concerns. Every step throws it; the command reports it once and leaves no output behind.
#pragma once

#include <stdexcept>
#include <string>

namespace ne {

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace ne

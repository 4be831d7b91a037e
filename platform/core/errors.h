// Errors raised by the platform layer. Every failure is an exception that
// carries a finished, human-readable message; the class says which service
// failed so that callers can absorb one kind and let another through.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace keepwise::platform {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A text that does not convert to the type asked for.
class EConvertError : public Exception { using Exception::Exception; };
// A property name that the class does not publish, or a kind that cannot be
// read or written as text.
class EPropertyError : public Exception { using Exception::Exception; };
// A number outside the bounds of the property's type.
class ERangeError : public Exception { using Exception::Exception; };
// A variant whose value has no text form (Null).
class EVariantError : public Exception { using Exception::Exception; };
class EStringListError : public Exception { using Exception::Exception; };
class EComponentError : public Exception { using Exception::Exception; };
// A file that cannot be read or written; the message names the file.
class EFileError : public Exception { using Exception::Exception; };
class EIniFileException : public Exception { using Exception::Exception; };
class ERegistryException : public Exception { using Exception::Exception; };

// Replaces each "%s" or "%d" in `pattern`, left to right, by the next
// argument; "%%" gives "%". Missing arguments leave the rest of the pattern
// as it is, so a wrong count never crashes.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace keepwise::platform

// Errors raised by the platform layer. Every failure is an exception that
// carries a finished, human-readable message; the class says which service
// failed so that callers can absorb one kind and let another through.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <keepwise/platform/core/export.h>

namespace keepwise::platform {

class KEEPWISE_EXPORT Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message, std::string reason = "")
      : std::runtime_error(message), reason_(std::move(reason)) {}
  std::string Message() const { return what(); }
  // Why, where the message is the system's own text and says no more: the
  // step that failed and the error's text ("rename: No space left on
  // device"); "" when the message says it all.
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// A text that does not convert to the type asked for.
class KEEPWISE_EXPORT EConvertError : public Exception { using Exception::Exception; };
// A property name that the class does not publish, or a kind that cannot be
// read or written as text.
class KEEPWISE_EXPORT EPropertyError : public Exception { using Exception::Exception; };
// A number outside the bounds of the property's type.
class KEEPWISE_EXPORT ERangeError : public Exception { using Exception::Exception; };
// A variant whose value has no text form (Null).
class KEEPWISE_EXPORT EVariantError : public Exception { using Exception::Exception; };
class KEEPWISE_EXPORT EStringListError : public Exception { using Exception::Exception; };
class KEEPWISE_EXPORT EComponentError : public Exception { using Exception::Exception; };
// A file that cannot be read or written; the message names the file.
class KEEPWISE_EXPORT EFileError : public Exception { using Exception::Exception; };
class KEEPWISE_EXPORT EIniFileException : public Exception { using Exception::Exception; };
class KEEPWISE_EXPORT ERegistryException : public Exception { using Exception::Exception; };

// Replaces each "%s" or "%d" in `pattern`, left to right, by the next
// argument; "%%" gives "%". Missing arguments leave the rest of the pattern
// as it is, so a wrong count never crashes.
KEEPWISE_EXPORT std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace keepwise::platform

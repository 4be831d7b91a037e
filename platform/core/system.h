// What the operating system tells about the running program.
#pragma once

#include <string>
#include <string_view>

#include <keepwise/platform/core/export.h>

namespace keepwise::platform {

// Full path of the running executable, asked of the system at each call.
// Throws EFileError when the system cannot tell it.
KEEPWISE_EXPORT std::string ExeFileName();

// `path` up to and including its last "/" ("" when it has none).
KEEPWISE_EXPORT std::string ExtractFilePath(std::string_view path);

}  // namespace keepwise::platform

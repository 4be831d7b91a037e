// What the operating system tells about the running program.
#pragma once

#include <string>
#include <string_view>

namespace keepwise::platform {

// Full path of the running executable, asked of the system at each call.
// Throws EFileError when the system cannot tell it.
std::string ExeFileName();

// `path` up to and including its last "/" ("" when it has none).
std::string ExtractFilePath(std::string_view path);

}  // namespace keepwise::platform

// The numbers the Windows registry gives its value types and access rights,
// kept here once for the hive, which writes the types into .reg text, and
// for the registry service, whose callers name them.
#pragma once

#include <cstdint>

namespace keepwise::platform {

enum TRegDataType : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
  REG_QWORD = 11,
};

constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;
// The right that KEY_ALL_ACCESS includes and KEY_READ lacks: setting values.
constexpr uint32_t KEY_SET_VALUE = 0x0002;

}  // namespace keepwise::platform

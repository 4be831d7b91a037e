/*
 * Describes TColor to published properties as a signed 32-bit integer, built on first use.
 */
#include <keepwise/platform/core/colors.h>

namespace keepwise::platform {

const TTypeInfo& TypeInfoFor(TColor*) {
  static const TTypeInfo info = IntegerType("TColor", TOrdType::otSLong, INT32_MIN, INT32_MAX);
  return info;
}

}  // namespace keepwise::platform

// Where a component keeps what it remembers: the owner's section of an INI
// file, or the owner's key in the per-user registry. A header of its own, so
// that the engine and the stores can name the choice without the component.
#pragma once

#include <cstdint>

#include <keepwise/platform/core/published.h>

namespace keepwise {

enum TStoreTarget : uint8_t { stIniFile = 0, stRegistry = 1 };
KEEPWISE_PUBLISH_ENUM(TStoreTarget, "stIniFile", "stRegistry")

}  // namespace keepwise

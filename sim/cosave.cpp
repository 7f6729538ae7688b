// The stand-in's co-save. (Records are not kept yet: every read finds
// nothing and every write is refused.)
#include "extender.h"

namespace sim::cosave {

bool __cdecl OpenRecord(std::uint32_t, std::uint32_t) { return false; }
bool __cdecl WriteData(const void*, std::uint32_t) { return false; }
bool __cdecl NextRecord(std::uint32_t*, std::uint32_t*, std::uint32_t*) { return false; }
std::uint32_t __cdecl ReadData(void*, std::uint32_t) { return 0; }
bool __cdecl ResolveHandle(std::uint64_t, std::uint64_t*) { return false; }

}  // namespace sim::cosave

// Registry files come from disk: any text either parses or is refused, and what parses is
// written back into text that parses to the same keys.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/com/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto hive = com::registry::Hive::parse(text);
    if (!hive) return 0;
    const auto again = com::registry::Hive::parse(hive->text());
    if (!again || again->text() != hive->text()) std::abort();
    return 0;
}

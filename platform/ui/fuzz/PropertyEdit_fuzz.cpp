// Types arbitrary text into a property of every kind and reads it back into a small field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/ui/PropertyGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no first byte to choose an item with.
    if (size == 0) return 0;
    ui::PropertyGrid grid;
    grid.AddGroup(ui::PropertyGroup::Plain("All")
                      .Add(ui::Property::Int("Int", 0, ""))
                      .Add(ui::Property::Int("Spin", 5, "").Spin(1, 256))
                      .Add(ui::Property::Unsigned("Unsigned", 0, ""))
                      .Add(ui::Property::UInt16("UInt16", 0, ""))
                      .Add(ui::Property::Float("Float", 0, ""))
                      .Add(ui::Property::Double("Double", 0, ""))
                      .Add(ui::Property::Bool("Bool", false, ""))
                      .Add(ui::Property::Text("Text", "", ""))
                      .Add(ui::Property::Option("Option", "a", {"a", "b"}, "")));
    // The first byte picks the item to edit, taken modulo the item count so any byte value is
    // valid; the remaining bytes are the typed text.
    int item = data[0] % grid.GetItemCount(0);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    grid.Edit(0, item, text);
    // An 8-byte field makes GetText cut most texts, and the check below traps if the result is not
    // terminated within the field.
    char field[8];
    grid.GetText(0, item, field, sizeof field);
    if (std::strlen(field) >= sizeof field) __builtin_trap();
    // Item 1 is the Spin property bounded to 1..256, so no edit of any item may leave it outside
    // that range.
    if (grid.GetInt(0, 1) < 1 || grid.GetInt(0, 1) > 256) __builtin_trap();
    return 0;
}

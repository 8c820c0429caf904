#pragma once

#include <string>

#include "platform/ui/ComboBox.h"

// A person's pick of a combo box entry, by its text or its index; false, with the reason, for neither.
bool SelectComboEntry(ui::ComboBox& combo, const std::string& entry, std::string* error);

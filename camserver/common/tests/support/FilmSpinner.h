// The film-number spinner of either server's dialog at its two stops, the largest int and zero: the step
// leaves the number as it was and adds the row that says why.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/UiActions.h"

template <class Dialog>
void ExpectFilmSpinnerStops(Dialog& dialog, ui::UiActionTarget& actions, int filmEdit,
                            const std::string& spinner) {
    const struct {
        const char* film;
        const char* delta;
        const char* row;
    } cases[] = {
        {"2147483647", "-1", "Film No. 2147483647 is the largest: it is not raised"},
        {"0", "1", "Film No. 0 is not lowered: a negative film number is refused"},
    };
    for (const auto& c : cases) {
        dialog.Controls.SetText(filmEdit, c.film);
        std::string error;
        ASSERT_TRUE(actions.Set(spinner, c.delta, &error)) << error;
        EXPECT_EQ(dialog.Controls.GetText(filmEdit), c.film);
        EXPECT_EQ(dialog.CurrentValues().filmNumber, std::stoi(c.film));
        EXPECT_EQ(dialog.Log.List().GetRow(0)->at(3), c.row);
    }
}

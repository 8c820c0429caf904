#pragma once

#include "platform/ui/ColorListBox.h"

using COLORREF = ui::Colour;

// An owner-drawn list of coloured rows, 17 pixels high, on a light green background.
class CMultiLineListBox {
public:
    static constexpr int kRowHeight = 17;
    static constexpr COLORREF kBackground = 0xECFFEC;

    CMultiLineListBox();
    virtual ~CMultiLineListBox() = default;

    // Appends a row with these colours; a null text counts as empty.
    void AddColoredString(const char* text, COLORREF textColour, COLORREF backColour);

    ui::ColorListBox Model;
};

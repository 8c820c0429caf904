/*
 * Sets the model's row height and background once at construction; each added row then carries its
 * own text and background colours.
 */
#include "talmera4/console/MultiLineListBox.h"

CMultiLineListBox::CMultiLineListBox() {
    Model.SetLook({kRowHeight, kBackground, 5});
}

void CMultiLineListBox::AddColoredString(const char* text, COLORREF textColour, COLORREF backColour) {
    Model.AddRow({text ? text : "", textColour, backColour});
}

/*
 * Copies text byte by byte, replacing each control byte with \x and two lowercase hex digits, so a
 * newline becomes \x0a; every other byte, including those above 0x7f, is copied unchanged.
 */
#include "ctfserver/PrintableText.h"

std::string PrintableText(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string printable;
    printable.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            printable += "\\x";
            printable += kHex[byte >> 4];
            printable += kHex[byte & 0xf];
        } else {
            printable += c;
        }
    }
    return printable;
}

/*
 * Does DIM arithmetic in 64 bits and keeps the low 32 bits of each result, so overflow wraps like
 * int32. Division by a zero component gives 0 in that component.
 */
#include "mrc/dim.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

int wrap(std::int64_t v) {
    // Keeps the low 32 bits. For example, 2147483648 becomes -2147483648.
    return static_cast<int>(static_cast<std::uint32_t>(v));
}

int quotient(int a, int b) {
    // The 64-bit division covers INT32_MIN / -1: its quotient 2^31 wraps back to INT32_MIN.
    return b == 0 ? 0 : wrap(std::int64_t{a} / b);
}

}  // namespace

DIM DIM::MinSquare() const {
    int m = std::min(x, y);
    return DIM(m, m);
}

DIM DIM::MinSquareOffset() const {
    int m = std::min(x, y);
    // The offset is the excess of the longer side. For example, (512, 300) gives (212, 0).
    return DIM(wrap(std::int64_t{x} - m), wrap(std::int64_t{y} - m));
}

DIM DIM::operator+(const DIM& o) const {
    return DIM(wrap(std::int64_t{x} + o.x), wrap(std::int64_t{y} + o.y));
}

DIM DIM::operator*(const DIM& o) const {
    return DIM(wrap(std::int64_t{x} * o.x), wrap(std::int64_t{y} * o.y));
}

DIM DIM::operator/(const DIM& o) const {
    return DIM(quotient(x, o.x), quotient(y, o.y));
}

DIM& DIM::operator=(int v) {
    x = y = v;
    return *this;
}

void DIM::print(const char* name) const {
    std::printf("  DIM(x,y):  %5d %5d  (Name: %s)\n", x, y, name);
}

void DIM::print() const {
    std::printf("  DIM(x,y):  %5d %5d \n", x, y);
}

#pragma once

#include <cstdint>
#include <string>

// One step of a server dialog's film-number spinner. Its range runs the wrong way round: a proposed change
// of +1 lowers the number by one, -1 raises it, any other changes nothing. The number stops at the largest
// int, and a step that would make it negative is refused (no file takes a negative number); a step that
// stops says why in its line.
struct FilmNumberStep {
    int32_t filmNumber = 0;
    std::string line;  // empty when the step was taken or asked for nothing
};

FilmNumberStep StepFilmNumber(int32_t filmNumber, int delta);

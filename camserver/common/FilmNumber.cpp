/*
 * Steps a film number by a spinner's delta, where +1 lowers it and -1 raises it, refusing a step
 * past INT32_MAX or below zero and explaining the refusal in the returned line.
 */
#include "camserver/common/FilmNumber.h"

#include "platform/win/FormatText.h"

FilmNumberStep StepFilmNumber(int32_t filmNumber, int delta) {
    if (delta == -1) {
        if (filmNumber == INT32_MAX) {
            return {filmNumber, win::FormatText("Film No. %d is the largest: it is not raised", filmNumber)};
        }
        return {filmNumber + 1, {}};
    }
    if (delta == 1) {
        // At 0, lowering would give -1, so 0 and anything below it are kept as they are.
        if (filmNumber <= 0) {
            return {
                filmNumber,
                win::FormatText("Film No. %d is not lowered: a negative film number is refused", filmNumber)};
        }
        return {filmNumber - 1, {}};
    }
    return {filmNumber, {}};
}

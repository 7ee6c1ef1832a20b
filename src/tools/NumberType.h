#pragma once

#include <QtGlobal>

// How a sequence number is written. The last three are kept for settings
// written by older versions and are written as plain decimal digits.
enum NumberType : qint32 {
    Arabic = 0,
    ZeroPadded = 1,
    Kanji = 2,
    Roman = 3,
    Greek = 4,
    Indian = 5,
    Devanagari = 6,
};

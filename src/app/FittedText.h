#pragma once

#include <QString>

class QFontMetrics;

// Fits a line of text to a width by shortening what may be shortened: its
// quoted parts (「…」, 『…』, "…", “…”) and its paths (from a "/" that begins
// a word to the end of the text or a closing mark), in their middle
// (ElideMiddle), so the sentence around them stays whole.
class FittedText
{
public:
    // `text` as it fits `width` pixels in `metrics` on one line: itself when
    // it fits; else with its quoted parts and paths shortened, longest first,
    // only as much as needed; else cut at its end with "…".
    static QString fitted(const QString &text, const QFontMetrics &metrics, int width);
    // `text` with every quoted part and path wider than `width` shortened in
    // its middle to fit it: the text then wraps onto lines of that width
    // whole, each such part on a line of its own at most.
    static QString partsWithin(const QString &text, const QFontMetrics &metrics, int width);
};

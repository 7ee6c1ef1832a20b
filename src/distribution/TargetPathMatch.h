#pragma once

#include <QStringList>

// How a keyword rule claimed a file.
enum class TargetMatchKind : int {
    None = 0,            // not claimed
    Folder = 1,          // [target folder]
    Subfolder = 2,       // [target folder, chosen subfolder...]
    NoSubfolderHit = 3,  // [target folder, no-match folder]
    LeftInPlace = 4,     // claimed, but the pattern leaves it where it is (no segments)
};

// Result of matching one file name against one rule: the relative folder
// path below the distribution root, outermost first, every element already a
// cleaned folder name.
struct TargetPathMatch
{
    TargetMatchKind kind = TargetMatchKind::None;
    QStringList segments;

    bool claimed() const { return kind != TargetMatchKind::None; }
};

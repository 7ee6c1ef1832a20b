#pragma once

// What a plain drop of files onto a panel does. Stored as "copy", "move", "ask".
enum class DragDropDefaultAction : int {
    Copy = 0,
    Move = 1,
    Ask = 2,
};

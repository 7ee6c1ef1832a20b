#pragma once

// What peers may do in a shared folder.
enum class LanSharePermission : int {
    Read = 0,
    ReadWrite = 1,
};

#pragma once

#include <string>

// A narrow, strict ZIP reader for update packages: stored and DEFLATE entries
// only, no encryption, no ZIP64, no links or special files. Paths are bytes
// (no Qt); names without the UTF-8 flag are read as CP932. Every entry's name
// is checked before anything is written for it, and every file is created
// below the destination through directory descriptors opened with
// O_NOFOLLOW, exclusively, so no entry and no link planted in the destination
// can lead a write outside it. On failure after the destination was created,
// the destination is removed (without following any link) and the error text
// says why.
namespace PortableZip {

bool extract(const std::string &archivePath, const std::string &destination, std::string *error = nullptr);

// Removes a folder and everything below it; links are removed, never
// followed. A link at `path` itself is removed as a link.
void removeTree(const std::string &path);

} // namespace PortableZip

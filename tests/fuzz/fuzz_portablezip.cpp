// Arbitrary archives through PortableZip::extract: it never crashes, and
// afterwards the scratch folder holds nothing but the archive and, after a
// success, the destination; a failure leaves no destination at all.
#include "update/PortableZip.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const std::string &fuzzZipScratch()
{
    static const std::string scratch = []() {
        char pattern[] = "/tmp/fuzz-portablezip-XXXXXX";
        const char *made = ::mkdtemp(pattern);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return scratch;
}

int fuzzZipCountEntries(const std::string &folder, bool *onlyExpected, bool destinationAllowed)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        std::abort();
    int count = 0;
    while (dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        ++count;
        if (name != "package.zip" && !(destinationAllowed && name == "out"))
            *onlyExpected = false;
    }
    ::closedir(dir);
    return count;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &scratch = fuzzZipScratch();
    const std::string archive = scratch + "/package.zip";
    const std::string destination = scratch + "/out";
    const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size))
        std::abort();
    ::close(fd);
    std::string error;
    const bool ok = PortableZip::extract(archive, destination, &error);
    struct stat info;
    const bool destinationExists = ::lstat(destination.c_str(), &info) == 0;
    if (ok != destinationExists)
        __builtin_trap(); // success leaves the destination, failure removes it
    if (!ok && error.empty())
        __builtin_trap();
    bool onlyExpected = true;
    fuzzZipCountEntries(scratch, &onlyExpected, ok);
    if (!onlyExpected)
        __builtin_trap(); // something was written beside the destination
    PortableZip::removeTree(destination);
    return 0;
}

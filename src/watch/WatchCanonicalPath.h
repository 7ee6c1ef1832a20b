#pragma once

#include <QString>

// The one form under which the folder watch stores and compares file paths:
// trimmed, absolute, symbolic links resolved when the path exists, otherwise
// cleaned ("." and ".." segments and doubled separators gone). On Linux "\"
// is an ordinary file-name character and stays as it is; names that are not
// valid UTF-8 keep the lossless NativePath form. Blank text gives the empty
// text. Asks the file system; on a share that does not answer (see
// ShareCallGuard) the path is only cleaned, as one that does not exist. A
// share's answer of the last few seconds serves again instead of asking it.
QString watchCanonicalPath(const QString &path);

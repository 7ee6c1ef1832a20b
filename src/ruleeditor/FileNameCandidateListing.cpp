#include "ruleeditor/FileNameCandidateListing.h"

#include "platform/NativePath.h"

#include <QRegularExpression>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Built once: the picker asks for every line the user right-clicks.
const QRegularExpression rxStation(QStringLiteral("[\\[\\(【（]([^\\]\\)】）]+)[\\]\\)】）]"));
const QRegularExpression rxDate(QStringLiteral("^\\d{4}[-/]?\\d{2}[-/]?\\d{2}$"));
const QRegularExpression rxTime(QStringLiteral("^\\d{2}[:]?\\d{2}(?:[:]?\\d{2})?$"));
const QRegularExpression rxNum(QStringLiteral("^\\d+$"));
const QRegularExpression rxGrBs(QStringLiteral("^(?:GR|BS|CS|HD|SD|TS|Ch|ch)\\d*$"));
const QRegularExpression rxResolution(QStringLiteral("^\\d{3,4}x\\d{3,4}$"));
const QRegularExpression rxSplitter(QStringLiteral("[_\\s\\-]+"));

bool matchesWhole(const QRegularExpression &rx, const QString &text)
{
    return rx.match(text).hasMatch();
}

bool isCodeToken(const QString &text)
{
    return matchesWhole(rxDate, text) || matchesWhole(rxTime, text) || matchesWhole(rxNum, text)
           || matchesWhole(rxGrBs, text);
}

struct DirCloser
{
    DIR *dir;
    ~DirCloser() { ::closedir(dir); }
};

} // namespace

bool FileNameCandidateListing::listFolder(const QString &folder, QStringList *names)
{
    const QByteArray path = NativePath::encode(folder);
    if (path.isEmpty())
        return false;
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return false;
    DirCloser closer{dir};
    const int fd = ::dirfd(dir);
    QStringList found;
    while (dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        bool isFile = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // A link to a file counts as a file, as it does in a file dialog.
            struct stat st;
            isFile = ::fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (isFile)
            found.append(NativePath::displayText(NativePath::decode(name, qsizetype(qstrlen(name)))));
    }
    std::sort(found.begin(), found.end());
    *names = found;
    return true;
}

QStringList FileNameCandidateListing::filter(const QStringList &names, const QString &keyword)
{
    const QString needle = keyword.trimmed();
    if (needle.isEmpty())
        return names;
    QStringList matches;
    for (const QString &name : names) {
        if (name.contains(needle, Qt::CaseInsensitive))
            matches.append(name);
    }
    return matches;
}

QString FileNameCandidateListing::extractStationName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? fileName : fileName.left(dot);

    QRegularExpressionMatchIterator it = rxStation.globalMatch(base);
    while (it.hasNext()) {
        const QString inner = it.next().captured(1).trimmed();
        if (isCodeToken(inner) || matchesWhole(rxResolution, inner))
            continue;
        return inner;  // the first candidate, even when only blanks were inside
    }
    const QStringList parts = base.split(rxSplitter, Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString token = part.trimmed();
        if (token.isEmpty() || isCodeToken(token))
            continue;
        return token;
    }
    return QString();
}

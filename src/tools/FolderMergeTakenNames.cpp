#include "tools/FolderMergeTakenNames.h"

#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"

#include <climits>

namespace {

// Drops whole characters from the end of text until its encoded form is at
// most maxBytes long (a surrogate pair is never split).
QString takenNamesFitBytes(QString text, qsizetype maxBytes)
{
    while (!text.isEmpty() && NativePath::encodedLength(text) > maxBytes) {
        text.chop(1);
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

// The same, dropping from the front (keeps the last extension of a suffix).
QString takenNamesFitBytesFromFront(QString text, qsizetype maxBytes)
{
    while (!text.isEmpty() && NativePath::encodedLength(text) > maxBytes) {
        text.remove(0, 1);
        if (!text.isEmpty() && text.front().isLowSurrogate())
            text.remove(0, 1);
    }
    return text;
}

} // namespace

bool FolderMergeTakenNames::load(const QString &folder)
{
    m_names.clear();
    m_firstUntried.clear();
    NativeDirectoryReader reader(folder, true);
    if (!reader.isOpen())
        return false;
    NativeDirectoryReader::RawEntry entry;
    while (reader.nextRaw(entry))
        m_names.insert(key(QByteArray(entry.name, entry.length)));
    return true;
}

QByteArray FolderMergeTakenNames::key(const QByteArray &name) const
{
    if (PathKey::caseSensitivity() == Qt::CaseSensitive)
        return name;
    return NativePath::encode(NativePath::decode(name).toCaseFolded());
}

bool FolderMergeTakenNames::contains(const QByteArray &name) const
{
    return m_names.contains(key(name));
}

void FolderMergeTakenNames::insert(const QByteArray &name)
{
    m_names.insert(key(name));
}

void FolderMergeTakenNames::remove(const QByteArray &name)
{
    if (!m_names.remove(key(name)))
        return;
    // Every numbered name holds " (": only such a removal can free a number
    // below where a search ended.
    if (name.contains(" ("))
        m_firstUntried.clear();
}

QByteArray FolderMergeTakenNames::freeNumberedName(const QByteArray &name)
{
    const QString text = NativePath::decode(name);
    auto hint = m_firstUntried.find(name);
    for (int n = hint == m_firstUntried.end() ? 1 : hint.value(); n < MaxNumber; ++n) {
        const QByteArray candidate = NativePath::encode(numberedName(text, n));
        if (candidate != name && !contains(candidate)) {
            m_firstUntried.insert(name, n);
            return candidate;
        }
    }
    return QByteArray();
}

QString FolderMergeTakenNames::numberedName(const QString &name, int n)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
    const QString number = QStringLiteral(" (%1)").arg(n);
    const QString tail = suffix.isEmpty() ? number : number + QLatin1Char('.') + suffix;
    const qsizetype room = NAME_MAX - NativePath::encodedLength(tail);
    if (room >= 0)
        return takenNamesFitBytes(base, room) + tail;
    const QString fittedSuffix = takenNamesFitBytesFromFront(suffix, NAME_MAX - NativePath::encodedLength(number) - 1);
    return number + QLatin1Char('.') + fittedSuffix;
}

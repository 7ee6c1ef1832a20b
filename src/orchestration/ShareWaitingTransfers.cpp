#include "orchestration/ShareWaitingTransfers.h"

#include "platform/PathKey.h"
#include "platform/ShareCallGuard.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

ShareWaitingTransfers::ShareWaitingTransfers(QObject *parent)
    : QObject(parent)
{
}

QStringList ShareWaitingTransfers::sharesOf(const QStringList &paths)
{
    QStringList shares;
    for (const QString &path : paths) {
        const QString share = ShareCallGuard::shareOf(path);
        if (share.isEmpty())
            continue;
        const bool known = std::any_of(shares.cbegin(), shares.cend(),
                                       [&share](const QString &seen) { return PathKey::equal(seen, share); });
        if (!known)
            shares.append(share);
    }
    return shares;
}

QString ShareWaitingTransfers::shownFolder(const QStringList &sources, const QString &target)
{
    if (!ShareCallGuard::shareOf(target).isEmpty())
        return target;
    for (const QString &source : sources) {
        if (!ShareCallGuard::shareOf(source).isEmpty())
            return QFileInfo(source).absolutePath(); // the text alone, no call on the share
    }
    return target;
}

int ShareWaitingTransfers::add(const QStringList &shares, const QString &folder)
{
    Job job;
    job.id = m_nextId++;
    job.shares = shares;
    job.folder = folder;
    m_jobs.append(job);
    emit changed();
    return job.id;
}

QString ShareWaitingTransfers::folderNeeding(const QStringList &shares) const
{
    for (const Job &job : m_jobs) {
        for (const QString &share : shares) {
            for (const QString &needed : job.shares) {
                if (PathKey::equal(share, needed))
                    return job.folder;
            }
        }
    }
    return QString();
}

bool ShareWaitingTransfers::contains(int id) const
{
    return std::any_of(m_jobs.cbegin(), m_jobs.cend(), [id](const Job &job) { return job.id == id; });
}

void ShareWaitingTransfers::hold(int id, std::function<void()> start)
{
    for (Job &job : m_jobs) {
        if (job.id == id) {
            job.held = true;
            job.start = std::move(start);
            emit changed();
            return;
        }
    }
}

std::function<void()> ShareWaitingTransfers::takeHeld()
{
    for (qsizetype i = 0; i < m_jobs.size(); ++i) {
        if (m_jobs.at(i).held) {
            std::function<void()> start = std::move(m_jobs[i].start);
            m_jobs.removeAt(i);
            emit changed();
            return start;
        }
    }
    return {};
}

void ShareWaitingTransfers::remove(int id)
{
    const qsizetype removed = m_jobs.removeIf([id](const Job &job) { return job.id == id; });
    if (removed > 0)
        emit changed();
}

int ShareWaitingTransfers::cancelAll()
{
    const int count = int(m_jobs.size());
    m_jobs.clear();
    if (count > 0)
        emit changed();
    return count;
}

bool ShareWaitingTransfers::anyWaitingForShare() const
{
    return std::any_of(m_jobs.cbegin(), m_jobs.cend(), [](const Job &job) { return !job.held; });
}

QStringList ShareWaitingTransfers::folders() const
{
    QStringList out;
    for (const Job &job : m_jobs)
        out.append(QDir::toNativeSeparators(job.folder));
    return out;
}

QString ShareWaitingTransfers::statusText() const
{
    if (m_jobs.isEmpty())
        return QString();
    const auto waiting = std::find_if(m_jobs.cbegin(), m_jobs.cend(), [](const Job &job) { return !job.held; });
    if (waiting == m_jobs.cend()) {
        return tr("「%1」への転送は、実行中の転送が終わり次第始めます。")
            .arg(QDir::toNativeSeparators(m_jobs.first().folder));
    }
    const QString folder = QDir::toNativeSeparators(waiting->folder);
    if (m_jobs.size() == 1)
        return tr("共有フォルダ「%1」の応答を待っています。応答があり次第、転送を始めます。").arg(folder);
    return tr("共有フォルダ「%1」の応答を待っています。応答があり次第、転送を始めます（待機中の転送 %2 件）。")
        .arg(folder, QString::number(m_jobs.size()));
}

QString ShareWaitingTransfers::activityText() const
{
    if (m_jobs.isEmpty())
        return QString();
    return anyWaitingForShare() ? tr("共有フォルダの応答待ち") : tr("転送待ち");
}

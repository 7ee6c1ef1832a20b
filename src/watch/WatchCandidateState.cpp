#include "watch/WatchCandidateState.h"

#include <QLatin1String>

namespace {

struct StateId
{
    const char *id;
    WatchCandidateState state;
};

constexpr StateId kIds[] = {
    {"candidate", WatchCandidateState::Candidate},
    {"recording", WatchCandidateState::Recording},
    {"waitingStable", WatchCandidateState::WaitingStable},
    {"ready", WatchCandidateState::Ready},
    {"planning", WatchCandidateState::Planning},
    {"transferring", WatchCandidateState::Transferring},
    {"completed", WatchCandidateState::Completed},
    {"skippedChanged", WatchCandidateState::SkippedChanged},
    {"failed", WatchCandidateState::Failed},
    {"skippedConflict", WatchCandidateState::SkippedConflict},
    {"ignored", WatchCandidateState::Ignored},
    {"previewCompleted", WatchCandidateState::PreviewCompleted},
};

} // namespace

QString watchCandidateStateId(WatchCandidateState state)
{
    const int value = int(state);
    if (value < 0 || value >= int(std::size(kIds)))
        return QStringLiteral("candidate");
    return QLatin1String(kIds[value].id);
}

WatchCandidateState watchCandidateStateFromId(const QString &id)
{
    const QString key = id.trimmed();
    if (key.compare(QLatin1String("previewed"), Qt::CaseInsensitive) == 0)
        return WatchCandidateState::PreviewCompleted;
    for (const StateId &entry : kIds) {
        if (key.compare(QLatin1String(entry.id), Qt::CaseInsensitive) == 0)
            return entry.state;
    }
    return WatchCandidateState::Candidate;
}

bool watchCandidateStateIsOpen(WatchCandidateState state)
{
    switch (state) {
    case WatchCandidateState::Completed:
    case WatchCandidateState::Failed:
    case WatchCandidateState::SkippedConflict:
    case WatchCandidateState::Ignored:
    case WatchCandidateState::PreviewCompleted:
        return false;
    default:
        return true;
    }
}

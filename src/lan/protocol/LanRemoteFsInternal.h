#pragma once

// Helpers shared by the share host's operations (LanRemoteFs*.cpp): error
// codes, entry stats and writes through folders held open. Not for other
// modules.

#include "transfer/engine/TransferConflictPolicy.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

struct stat;

struct LanRemoteEntryStat
{
    bool exists = false;
    bool link = false;
    bool directory = false;
    bool regular = false;
    qint64 size = 0;
    qint64 modifiedMs = 0;
    quint64 device = 0;
    quint64 inode = 0;
};

bool lanRemoteFail(QString *error, const char *code);
const char *lanRemoteWalkCode(int errorNumber, const char *otherwise);
LanRemoteEntryStat lanRemoteStatAt(int dirFd, const QByteArray &name);
LanRemoteEntryStat lanRemoteStatPath(const QString &path);
QString lanRemoteShareRoot(const QString &shareId);
bool lanRemoteRemoveTreeAt(int parentFd, const QByteArray &name);
bool lanRemoteListableName(const QString &name);
bool lanRemoteReadable(int dirFd, const QByteArray &name);
bool lanRemoteWritable(int dirFd, const QByteArray &name);
bool lanRemoteCancelled(const std::atomic_bool *cancel);
// Writes an open regular file into an open folder under the last name of
// finalPath: first as a partial file in that folder, synced, then renamed
// onto the name (replacing only with mayReplace); stillValid, when given, is
// asked before the commit (false: the partial is removed, changed is set).
bool lanRemoteWriteViaPartial(int in, const struct stat &st, int destinationFolder, const QString &finalPath,
                              bool mayReplace, const std::function<bool()> &stillValid, bool *changed,
                              QString *error);

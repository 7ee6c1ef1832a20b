#include "mainwindow/ActivityStatus.h"

#include <QCoreApplication>

namespace {
QString activityText(const char *source)
{
    return QCoreApplication::translate("MainWindow", source);
}
} // namespace

ActivityStatus::Result ActivityStatus::resolve(const Inputs &in)
{
    Result r;
    if (in.transferRunning) {
        r.text = in.transferActivity.isEmpty() ? activityText("転送中") : in.transferActivity;
        r.tooltip = activityText("クリックで進捗ウィンドウを表示");
        r.revealsProgress = true;
        return r;
    }
    if (!in.waitingActivity.isEmpty()) {
        r.text = in.waitingActivity;
        r.tooltip = activityText("クリックで待機中の転送を取り消す");
        return r;
    }
    if (in.lanBusy) {
        if (!in.lanActivity.isEmpty())
            r.text = in.lanActivity;
        else
            r.text = in.lanTransferBusy ? activityText("LAN転送中") : activityText("振り分け準備中");
        r.tooltip = activityText("クリックで進捗ウィンドウを表示");
        r.revealsProgress = true;
        return r;
    }
    if (in.searchRunning) {
        r.text = activityText("検索中… %1件").arg(in.searchHits);
        return r;
    }
    if (in.reservationCount > 0) {
        r.text = activityText("転送予約 %1件").arg(in.reservationCount);
        return r;
    }
    // Never "ready" over a folder that shows no rows because it cannot be
    // read (yet).
    if (!in.folderActivity.isEmpty()) {
        r.text = in.folderActivity;
        return r;
    }
    r.text = activityText("準備完了");
    return r;
}

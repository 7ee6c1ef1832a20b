#pragma once

#include "lan/protocol/LanRemoteActivity.h"
#include "marquee/MarqueeMessage.h"

#include <QObject>
#include <QPointer>
#include <QString>

class LanActivityToast;
class QWidget;
class TransferClock;

// Turns what paired peers do on this PC's shares into what the user sees and
// keeps: every reportable activity goes to the activity log; unless the user
// switched notices off it is shown, on the marquee board while the main
// window is minimised and the board is on, otherwise in a toast over the main
// window. A burst of small operations of one peer without request ids is
// folded into one counting notice. GUI thread only.
class LanActivityNotificationController : public QObject
{
    Q_OBJECT
public:
    // Operations of one peer closer together than this fold into one notice.
    static constexpr qint64 kFoldWindowMs = 2500;
    static constexpr int kFinishedToastMs = 5000;
    static constexpr int kBoardProgressMs = 7000;
    static constexpr int kBoardEndMs = 8000;

    explicit LanActivityNotificationController(QWidget *hostWidget, QObject *parent = nullptr);
    ~LanActivityNotificationController() override;

    // The clock whose wall time dates each activity (tests set their own);
    // null: the system clock.
    void setClock(const TransferClock *clock);

    void onRemoteActivity(const LanRemoteActivity &activity);
    void onToastClicked();

    // The board message of an activity: key, lines by the board's line count
    // (1 to 3), rich lines with the detail spans. title and body are the
    // notice's texts after folding.
    static MarqueeMessage buildBoardMessage(const LanRemoteActivity &activity, const QString &key,
                                            const QString &title, const QString &body, int lineCount);
    // The detail spans: share (folder name), path (file name) and the count.
    static MarqueeRichLine detailSpans(const LanRemoteActivity &activity);

    LanActivityToast *toast() const;
    int operationCount() const { return m_operationCount; }

signals:
    void openActivityRequested();

private:
    QWidget *m_hostWidget = nullptr;
    QPointer<LanActivityToast> m_toast;
    QString m_lastRequestId;
    QString m_lastPeer;
    int m_operationCount = 0;
    qint64 m_lastTimeMs = 0;
    bool m_hasLastTime = false;
    const TransferClock *m_clock = nullptr;
};

#pragma once

#include "mainwindow/ClipboardItem.h"

#include <QList>
#include <QObject>

#include <functional>

class QMimeData;

// An in-memory history of the texts that pass through the system clipboard,
// newest first, at most 100 and no text twice. Content that a password
// manager marks secret ("x-kde-passwordManagerHint" = "secret") is never
// recorded. Nothing is written anywhere: the history ends with the program.
// GUI thread only.
class ClipboardHistoryService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxCount = 100;

    explicit ClipboardHistoryService(QObject *parent = nullptr);

    void startMonitoring();
    bool isMonitoring() const { return m_monitoring; }
    QList<ClipboardItem> historyItems() const { return m_history; }
    void addText(const QString &text);
    void removeAt(int index);
    void updateTextAt(int index, const QString &text);
    void clearHistory();
    // The foreground application ("Pelmora", an executable path) or empty.
    QString getActiveProcessInfo() const;

    // Whether clipboard content is marked secret by its owner.
    static bool isSecret(const QMimeData *data);

    // Test seams: where the source application and the time come from.
    void setActiveProcessProviderForTesting(std::function<QString()> provider) { m_processProvider = std::move(provider); }
    void setClockForTesting(std::function<QString()> clock) { m_clock = std::move(clock); }

public slots:
    void onClipboardDataChanged();

signals:
    void historyChanged();

private:
    QList<ClipboardItem> m_history;
    int m_maxCount = kMaxCount;
    bool m_monitoring = false;
    std::function<QString()> m_processProvider;
    std::function<QString()> m_clock;
};

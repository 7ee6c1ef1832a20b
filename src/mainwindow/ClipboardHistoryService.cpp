#include "mainwindow/ClipboardHistoryService.h"

#include "platform/ForegroundApplication.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QMimeData>

ClipboardHistoryService::ClipboardHistoryService(QObject *parent)
    : QObject(parent)
{
}

void ClipboardHistoryService::startMonitoring()
{
    if (m_monitoring)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    connect(clipboard, &QClipboard::dataChanged, this, &ClipboardHistoryService::onClipboardDataChanged);
    m_monitoring = true;
    onClipboardDataChanged();
}

bool ClipboardHistoryService::isSecret(const QMimeData *data)
{
    static const QString hint = QStringLiteral("x-kde-passwordManagerHint");
    return data && data->hasFormat(hint) && data->data(hint).trimmed() == QByteArrayLiteral("secret");
}

void ClipboardHistoryService::onClipboardDataChanged()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return;
    // A password copied from a password manager must not linger in a list
    // that anyone at the screen can browse.
    if (isSecret(data))
        return;
    const QString text = clipboard->text(QClipboard::Clipboard);
    if (text.isEmpty())
        return;
    if (!m_history.isEmpty() && m_history.first().text == text)
        return;
    addText(text);
}

void ClipboardHistoryService::addText(const QString &text)
{
    if (text.isEmpty())
        return;
    for (int i = 0; i < m_history.size(); ++i) {
        if (m_history.at(i).text == text) {
            m_history.removeAt(i);
            break;
        }
    }
    ClipboardItem item;
    item.text = text;
    item.timestamp = m_clock ? m_clock()
                             : QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    item.sourceApp = getActiveProcessInfo();
    if (item.sourceApp.isEmpty())
        item.sourceApp = tr("不明なアプリ");
    m_history.prepend(item);
    while (m_history.size() > m_maxCount)
        m_history.removeLast();
    emit historyChanged();
}

void ClipboardHistoryService::removeAt(int index)
{
    if (index < 0 || index >= m_history.size())
        return;
    m_history.removeAt(index);
    emit historyChanged();
}

void ClipboardHistoryService::updateTextAt(int index, const QString &text)
{
    if (index < 0 || index >= m_history.size() || m_history.at(index).text == text)
        return;
    m_history[index].text = text;
    emit historyChanged();
}

void ClipboardHistoryService::clearHistory()
{
    if (m_history.isEmpty())
        return;
    m_history.clear();
    emit historyChanged();
}

QString ClipboardHistoryService::getActiveProcessInfo() const
{
    if (m_processProvider)
        return m_processProvider();
    return ForegroundApplication::activeApplication();
}

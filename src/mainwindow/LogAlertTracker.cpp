#include "mainwindow/LogAlertTracker.h"

#include <QCoreApplication>
#include <QStringList>

namespace {
QString mainWindowText(const char *source)
{
    return QCoreApplication::translate("MainWindow", source);
}

bool containsAnyAlertWord(const QString &line, const QStringList &words)
{
    for (const QString &word : words) {
        if (!word.isEmpty() && line.contains(word, Qt::CaseSensitive))
            return true;
    }
    return false;
}
} // namespace

LogAlertTracker::Alert LogAlertTracker::classify(const QString &line)
{
    const QStringList errorWords = {mainWindowText("エラー"), mainWindowText("失敗"), QStringLiteral("Error"),
                                    QStringLiteral("FAIL")};
    if (containsAnyAlertWord(line, errorWords))
        return Alert::Error;
    const QStringList warningWords = {mainWindowText("警告"), QStringLiteral("Warning"), mainWindowText("中断")};
    if (containsAnyAlertWord(line, warningWords))
        return Alert::Warning;
    return Alert::None;
}

void LogAlertTracker::noteUnseenLine(const QString &line)
{
    ++m_unseen;
    switch (classify(line)) {
    case Alert::Error:
        m_error = true;
        break;
    case Alert::Warning:
        m_warning = true;
        break;
    case Alert::None:
        break;
    }
}

void LogAlertTracker::reset()
{
    m_unseen = 0;
    m_error = false;
    m_warning = false;
}

LogAlertTracker::Presentation LogAlertTracker::present(bool expanded) const
{
    const QString arrow = expanded ? QStringLiteral("▼") : QStringLiteral("▲");
    const QString log = mainWindowText("ログ");
    Presentation p;
    if (expanded) {
        p.text = QStringLiteral("%1 %2").arg(log, arrow);
        p.tooltip = mainWindowText("ログを隠す");
        return p;
    }
    if (m_error) {
        p.text = QStringLiteral("%1 ● %2").arg(log, arrow);
        p.tooltip = mainWindowText("未確認のエラーがあります。クリックしてログを表示");
        p.alertProperty = QStringLiteral("error");
        return p;
    }
    if (m_warning) {
        p.text = QStringLiteral("%1 ● %2").arg(log, arrow);
        p.tooltip = mainWindowText("未確認の警告があります。クリックしてログを表示");
        p.alertProperty = QStringLiteral("warning");
        return p;
    }
    QString label = log;
    if (m_unseen > 0)
        label += QStringLiteral(" (%1)").arg(m_unseen);
    p.text = QStringLiteral("%1 %2").arg(label, arrow);
    p.tooltip = mainWindowText("ログを表示");
    return p;
}

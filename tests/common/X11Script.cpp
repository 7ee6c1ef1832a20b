#include "X11Script.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

X11Script &X11Script::waitUntil(const QString &what, Condition condition)
{
    m_steps.append({what, std::move(condition), {}});
    return *this;
}

X11Script &X11Script::then(const QString &what, Action action)
{
    m_steps.append({what, {}, std::move(action)});
    return *this;
}

namespace {
QString describeWidget(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("none");
    return QStringLiteral("%1 \"%2\" \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), widget->windowTitle());
}
} // namespace

QString X11Script::describeOpenWindows()
{
    return QStringLiteral("popup: %1, modal: %2, active window: %3")
        .arg(describeWidget(QApplication::activePopupWidget()), describeWidget(QApplication::activeModalWidget()),
             describeWidget(QApplication::activeWindow()));
}

void X11Script::closeEverythingOpen()
{
    for (int round = 0; round < 50; ++round) {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            popup->close();
            continue;
        }
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
            continue;
        }
        return;
    }
}

bool X11Script::run(int stepTimeoutMs)
{
    m_error.clear();
    qsizetype next = 0;
    bool finished = m_steps.isEmpty();
    bool busy = false;
    bool actionPosted = false;
    bool actionStarted = false;
    QElapsedTimer stepClock;
    stepClock.start();
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (busy || finished)
            return;
        busy = true;
        // As many steps as are ready, so an action follows its condition at
        // once (a popup may close on its own a moment later).
        while (next < m_steps.size()) {
            const Step &step = m_steps.at(next);
            if (step.condition) {
                if (!step.condition()) {
                    if (stepClock.elapsed() > stepTimeoutMs) {
                        m_error = QStringLiteral("step %1 (%2) not met within %3 s; %4")
                                      .arg(next + 1)
                                      .arg(step.what)
                                      .arg(stepTimeoutMs / 1000)
                                      .arg(describeOpenWindows());
                        finished = true;
                    }
                    break;
                }
            } else if (!actionStarted) {
                // Run from the event loop, not from here: an action that
                // opens a dialog of its own must not hold up the steps that
                // answer it.
                if (!actionPosted) {
                    actionPosted = true;
                    QMetaObject::invokeMethod(
                        qApp,
                        [&actionStarted, action = step.action] {
                            actionStarted = true;
                            action();
                        },
                        Qt::QueuedConnection);
                }
                break;
            }
            actionPosted = false;
            actionStarted = false;
            ++next;
            stepClock.restart();
        }
        if (next >= m_steps.size())
            finished = true;
        if (finished) {
            timer.stop();
            if (m_error.isEmpty() && (QApplication::activePopupWidget() || QApplication::activeModalWidget())) {
                QWidget *open = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                                  : QApplication::activeModalWidget();
                m_error = QStringLiteral("the script ended with %1 \"%2\" still open")
                              .arg(QString::fromLatin1(open->metaObject()->className()), open->objectName());
            }
            if (!m_error.isEmpty())
                closeEverythingOpen();
        }
        busy = false;
    });
    timer.start();
    // The loop below may sit inside a menu's or dialog's own loop for a
    // while; the timer goes on there, and the steps close what they open.
    while (!finished || (actionPosted && !actionStarted))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    timer.stop();
    return m_error.isEmpty();
}

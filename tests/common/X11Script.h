#pragma once

#include <QList>
#include <QString>

#include <functional>

// A list of steps for a test that drives the program with real input: wait
// until a condition holds, then act. A context menu or a modal dialog runs
// its own event loop inside whatever the test is doing, so a test cannot
// simply wait and then act in order: the steps here run from a timer, which
// fires in every event loop, the nested ones included. Each wait has its own
// limit; when one is not met the script stops, names the step, and closes
// every popup and modal window still open, so the nested loops return and
// the test ends.
class X11Script
{
public:
    using Condition = std::function<bool()>;
    using Action = std::function<void()>;

    X11Script &waitUntil(const QString &what, Condition condition);
    X11Script &then(const QString &what, Action action);

    // True when every step ran. A script that ends with a popup or a modal
    // window still open fails as well (and closes them).
    bool run(int stepTimeoutMs = 60000);
    QString error() const { return m_error; }

    // Closes every popup and modal window of the application.
    static void closeEverythingOpen();
    // The open popup, modal and active window, for a failure message.
    static QString describeOpenWindows();

private:
    struct Step
    {
        QString what;
        Condition condition;
        Action action;
    };
    QList<Step> m_steps;
    QString m_error;
};

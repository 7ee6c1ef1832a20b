#pragma once

#include <QString>

// What the collapsed application log owes the user: how many lines arrived
// unseen and whether one of them carried an error or a warning word. The
// toggle button's text, tooltip and "logAlert" style property follow from it.
// Words are matched case-sensitively; the Japanese ones through the
// translator, so the English table matches their English form. Headless.
class LogAlertTracker
{
public:
    enum class Alert { None, Warning, Error };

    struct Presentation
    {
        QString text;
        QString tooltip;
        QString alertProperty; // "", "warning" or "error"
    };

    // Counts a line that arrived while the log was collapsed. An error, once
    // seen, is not turned into a warning by later lines.
    void noteUnseenLine(const QString &line);
    // The log was expanded: everything has been seen.
    void reset();

    int unseenCount() const { return m_unseen; }
    bool unseenError() const { return m_error; }
    bool unseenWarning() const { return m_warning; }

    static Alert classify(const QString &line);
    Presentation present(bool expanded) const;

private:
    int m_unseen = 0;
    bool m_error = false;
    bool m_warning = false;
};

#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Escape closes every window of the process but the main one and its
// floating docks. A dialog handles Escape itself (it rejects); any other
// window closes when an Escape reaches it that none of its widgets used (an
// open list editor, a combo box's list or a search field that clears itself
// keep theirs). Installed on the application; `host` is the main window.
class EscapeClosesWindowFilter : public QObject
{
    Q_OBJECT
public:
    explicit EscapeClosesWindowFilter(QWidget *host);
    ~EscapeClosesWindowFilter() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_host;
};

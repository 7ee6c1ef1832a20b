#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps the keys pressed in a tool window inside it: shortcuts of the main
// window (file commands such as Delete or F2 on its panels) never fire from
// there, whatever their context. Every key first goes to the window's own
// focus widget as an ordinary key press.
class ToolWindowKeyGuard : public QObject
{
    Q_OBJECT
public:
    explicit ToolWindowKeyGuard(QWidget *window);
    ~ToolWindowKeyGuard() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
};

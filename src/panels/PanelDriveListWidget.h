#pragma once

#include <QListWidget>

#include <functional>

// The list of drive tiles a file panel shows in its PC view. The panel gives
// it an activation hook, called on every focus-in and mouse press before the
// list handles the event; a right-button press opens the context menu at
// once. Filling the tiles is the panel's job.
class PanelDriveListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit PanelDriveListWidget(QWidget *parent = nullptr);

    void setActivationHook(std::function<void()> hook) { m_activationHook = std::move(hook); }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void activate();

    std::function<void()> m_activationHook;
};

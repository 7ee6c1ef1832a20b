#pragma once

#include <QListWidget>

#include <QList>
#include <QUrl>

#include <functional>

// The list of drive tiles a file panel shows in its PC view. The panel gives
// it an activation hook, called on every focus-in and mouse press before the
// list handles the event; a right-button press does not change the
// selection, and the context-menu event that follows it asks for the menu
// (the menu key and Shift+F10 ask the same way).
// Dragging carries the roots of the dragged tiles as file URLs, leaving out
// cloud roots that are not available.
// Filling the tiles is the panel's job.
class PanelDriveListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit PanelDriveListWidget(QWidget *parent = nullptr);

    void setActivationHook(std::function<void()> hook) { m_activationHook = std::move(hook); }

    // What a drag would carry now: the selected tiles (else the current one),
    // without unavailable cloud tiles and tiles without a path.
    QList<QUrl> dragUrls() const;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void activate();

    std::function<void()> m_activationHook;
};

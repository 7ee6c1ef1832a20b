#pragma once

#include <QString>

class QWidget;

// What the execution manager needs of the application shell around its
// progress window: whether the main window is minimised (then windows must
// not pop up by themselves) and the registry that hides and restores
// auxiliary windows with the main window. The auxiliary-window coordinator
// provides it once it exists; until then the standalone host answers from
// the main window found by its object name and keeps no registry.
class ProgressWindowHost
{
public:
    virtual ~ProgressWindowHost() = default;

    virtual bool isHostMinimized() const = 0;
    // True when windows must not show themselves (the same test as
    // isHostMinimized in the coordinator).
    virtual bool suppressAutoShow() const = 0;
    virtual void registerWindow(const QString &key, QWidget *window) = 0;
    virtual void unregisterWindow(const QString &key) = 0;
    virtual void noteUserReveal(const QString &key) = 0;

    static ProgressWindowHost *standalone();
};

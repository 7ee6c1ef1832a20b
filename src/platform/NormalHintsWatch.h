#pragma once

#include <QAbstractNativeEventFilter>
#include <QtGlobal>

#include <functional>

// Hears every change of WM_NORMAL_HINTS on the program's own windows: the
// program's windowing (Qt) rewrites them on its own as a window is shown,
// moved, resized or given a new least size, and with them how the window
// manager reads the window's later requests to move. Tells of each by the
// window's id, as the event is handled; the callback should only take note
// (the server is not to be asked from inside it). Does nothing on platforms
// other than X11. Linux layer; nothing elsewhere.
class NormalHintsWatch : public QAbstractNativeEventFilter
{
public:
    using Changed = std::function<void(quintptr windowId)>;

    // Listens from now until it is destroyed.
    explicit NormalHintsWatch(Changed changed);
    ~NormalHintsWatch() override;
    NormalHintsWatch(const NormalHintsWatch &) = delete;
    NormalHintsWatch &operator=(const NormalHintsWatch &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    Changed m_changed;
};

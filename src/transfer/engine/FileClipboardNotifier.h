#pragma once

#include <QObject>

// Announces every new payload of the file clipboard, so that layers above it
// (the panels' own cut/copy state) can react without the clipboard knowing
// them. GUI thread only.
class FileClipboardNotifier : public QObject
{
    Q_OBJECT
public:
    static FileClipboardNotifier *instance();

signals:
    // The in-process payload was replaced; remote is true when it names
    // items or a source on a LAN device.
    void payloadChanged(bool remote);

private:
    FileClipboardNotifier() = default;
};

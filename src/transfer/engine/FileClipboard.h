#pragma once

#include "transfer/engine/FileClipboardPayload.h"

#include <QString>

// The cross-endpoint file clipboard: one payload kept in the process and
// mirrored onto the system clipboard, so that other instances of the program
// (and, for local items, other applications) can paste it. GUI thread only.
//
// A payload read back from the system clipboard is treated as outside input:
// it is size-capped, keeps only usable endpoints on this PC or on paired
// devices, and a "cut" that this process did not write reads as "copy", so
// nothing from outside can make a paste move files away.
//
// Every stored payload is announced through FileClipboardNotifier.
class FileClipboard
{
public:
    static QString endpointsMimeType();   // "application/x-pelmora-file-endpoints"
    static QString operationMimeType();   // "application/x-quillomesh-clipboard-operation"
    // Largest endpoint payload read back from the system clipboard.
    static constexpr qsizetype MaxPayloadBytes = 16 * 1024 * 1024;

    // Stores the payload in-process and puts its MIME data on the system clipboard.
    static void set(const FileClipboardPayload &payload);
    // Stores the payload in-process only.
    static void adopt(const FileClipboardPayload &payload);
    // The in-process payload when it has items; else the payload on the
    // system clipboard; else an empty payload.
    static FileClipboardPayload current();
    static bool hasItems();

private:
    static FileClipboardPayload readBack(const QByteArray &json, bool writtenByThisProcess);
};

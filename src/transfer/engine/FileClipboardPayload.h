#pragma once

#include "transfer/engine/FileClipboardItem.h"
#include "transfer/engine/FileEndpointId.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the file clipboard holds: the items, the folder they came from and
// whether they were copied ("copy") or cut ("cut").
struct FileClipboardPayload
{
    QString operation;
    FileEndpointId source;
    QString sourceDisplayName;
    QList<FileClipboardItem> items;

    // True when the source or any item lives on a LAN device.
    bool isRemote() const;

    // The compact JSON object written under the file clipboard's MIME type.
    QByteArray toJson() const;
    // Reads that JSON form as written; malformed data yields an empty payload
    // (operation "copy"). No filtering happens here.
    static FileClipboardPayload fromJson(const QByteArray &json);
};

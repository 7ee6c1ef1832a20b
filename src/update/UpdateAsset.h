#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

// One downloadable file of a release.
struct UpdateAsset
{
    QString name;
    QUrl downloadUrl;
    qint64 size = 0;
    QString contentType;
    QString digest; // normally "sha256:" and 64 hexadecimal digits; checked by the verifier
};

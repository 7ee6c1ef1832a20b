#pragma once

#include "platform/MasterKeySource.h"

// The master key in a file of its own, "lan-master.key", in the user's XDG
// data folder (not the program's data folder, so a copied data folder
// carries no key). The folder is 0700 and the file 0600, both owned by the
// user; a key file of another owner, another mode, another size or a link is
// refused rather than used or replaced. Created atomically: written to a
// private temporary file, synced, then linked under its name, so two
// processes racing agree on one key.
class FileMasterKeySource : public MasterKeySource
{
public:
    // An empty folder means the default: $XDG_DATA_HOME/pelmora.
    explicit FileMasterKeySource(const QString &folder = QString());

    quint8 id() const override { return File; }
    QString name() const override;
    bool loadKey(QByteArray *key, QString *error) override;

    QString keyFilePath() const;
    static QString defaultFolder();

    static constexpr int KeySize = 32;

private:
    QString m_folder;
};

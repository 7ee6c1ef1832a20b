#include "tools/BatchRenamePathDialog.h"

#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"

#include <QAbstractItemView>

#include <optional>

#include <sys/stat.h>

BatchRenamePathDialog::BatchRenamePathDialog(QWidget *parent, const QString &caption, const QString &directory)
    : QFileDialog(parent, caption, directory)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, false);
    if (auto *list = findChild<QAbstractItemView *>(QStringLiteral("listView")))
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (auto *tree = findChild<QAbstractItemView *>(QStringLiteral("treeView")))
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void BatchRenamePathDialog::accept()
{
    const QStringList chosen = selectedFiles();
    bool allExist = !chosen.isEmpty();
    for (const QString &path : chosen) {
        // Asked of a share with the window's short wait; one that does not
        // answer counts as there, and the load waits for it off the window.
        const QByteArray encoded = NativePath::encode(path);
        const std::optional<bool> there = ShareCallGuard::call<bool>(path, [encoded] {
            struct stat st {};
            return ::stat(encoded.constData(), &st) == 0;
        });
        if (there && !*there) {
            allExist = false;
            break;
        }
    }
    if (!allExist) {
        QFileDialog::accept(); // the dialog's own handling of what was typed
        return;
    }
    m_chosen = chosen;
    QDialog::accept();
}

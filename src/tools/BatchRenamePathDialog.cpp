#include "tools/BatchRenamePathDialog.h"

#include "platform/NativePath.h"

#include <QAbstractItemView>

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
        struct stat st {};
        if (::stat(NativePath::encode(path).constData(), &st) != 0) {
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

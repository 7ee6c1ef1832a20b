// The properties box of a file panel's one selected item or drive tile.
#include "panels/FilePanel.h"

#include "lan/ui/RemoteFileModel.h"
#include "panels/DriveListRole.h"
#include "panels/FilePanelNavigationController.h"
#include "panels/FilePanelTexts.h"
#include "panels/LocalFolderModel.h"
#include "panels/PanelDriveListWidget.h"
#include "platform/OffThreadTask.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"

#include <QMessageBox>

#include <optional>

namespace {
// The properties of an item on a share: what the panel listed shows at
// once, and the rights follow once the share answers, asked off the window.
void showShareItemProperties(QWidget *parent, const QString &path, const FilePanelTexts::LocalItemFacts &listed)
{
    QMessageBox box(QMessageBox::Information, FilePanel::tr("プロパティ"), FilePanelTexts::localProperties(listed),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("PropertiesBox"));
    using Asked = std::optional<FilePanelTexts::LocalItemFacts>;
    // The share's thread waits as long as its calls return; closing the
    // box drops the answer.
    OffThreadTask::run<Asked>(
        &box, {path},
        [path] {
            return ShareCallGuard::call<FilePanelTexts::LocalItemFacts>(
                path, [path] { return FilePanelTexts::localItemFacts(path); });
        },
        [&box, listed](const Asked &asked) {
            FilePanelTexts::LocalItemFacts facts = listed;
            facts.accessPending = false;
            if (asked)
                facts = *asked;
            else
                facts.accessKnown = false;
            box.setText(FilePanelTexts::localProperties(facts));
        });
    box.exec();
}
} // namespace

void FilePanel::showSelectedProperties()
{
    QString text;
    if (isRemoteMode()) {
        const QList<QModelIndex> entries = selectedEntriesInCurrentView();
        if (entries.size() != 1)
            return;
        const RemoteFileEntry entry = m_remoteModel->entryAt(entries.first().row());
        text = FilePanelTexts::remoteProperties(entry, m_remoteModel->deviceName(), m_remoteModel->shareId());
    } else if (!isPcView()) {
        const QList<QModelIndex> entries = selectedEntriesInCurrentView();
        if (entries.size() != 1 || !entries.first().isValid())
            return;
        const QModelIndex index = entries.first();
        const QString path = m_fsModel->filePath(index);
        if (!ShareCallGuard::shareOf(path).isEmpty()) {
            FilePanelTexts::LocalItemFacts listed;
            listed.fileName = PathText::fileName(path);
            listed.absolutePath = path;
            listed.isDirectory = m_fsModel->isDir(index);
            listed.size = m_fsModel->size(index);
            listed.modified = m_fsModel->lastModified(index);
            listed.accessPending = true;
            showShareItemProperties(this, path, listed);
            return;
        }
        text = FilePanelTexts::localProperties(FilePanelTexts::localItemFacts(path));
    } else {
        if (!m_driveList)
            return;
        const QList<QListWidgetItem *> tiles = m_driveList->selectedItems();
        if (tiles.size() != 1)
            return;
        const QString path = tiles.first()->data(DrivePathRole).toString();
        if (path.isEmpty())
            return;
        text = FilePanelTexts::formatDriveProperties(path);
    }
    QMessageBox box(QMessageBox::Information, tr("プロパティ"), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("PropertiesBox"));
    box.exec();
}

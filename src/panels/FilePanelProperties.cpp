// The properties box of a file panel's one selected item or drive tile.
#include "panels/FilePanel.h"

#include "lan/ui/RemoteFileModel.h"
#include "panels/DriveListRole.h"
#include "panels/FilePanelNavigationController.h"
#include "panels/FilePanelTexts.h"
#include "panels/LocalFolderModel.h"
#include "panels/PanelDriveListWidget.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"

#include <QMessageBox>

#include <optional>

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
        // Asked with the window's short wait; a share that does not answer
        // gets what the panel listed, its rights shown as unknown.
        const std::optional<FilePanelTexts::LocalItemFacts> asked =
            ShareCallGuard::call<FilePanelTexts::LocalItemFacts>(path,
                                                                 [path] { return FilePanelTexts::localItemFacts(path); });
        FilePanelTexts::LocalItemFacts facts;
        if (asked) {
            facts = *asked;
        } else {
            facts.fileName = PathText::fileName(path);
            facts.absolutePath = path;
            facts.isDirectory = m_fsModel->isDir(index);
            facts.size = m_fsModel->size(index);
            facts.modified = m_fsModel->lastModified(index);
            facts.accessKnown = false;
        }
        text = FilePanelTexts::localProperties(facts);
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

// The properties box of a file panel's one selected item or drive tile.
#include "panels/FilePanel.h"

#include "lan/ui/RemoteFileModel.h"
#include "panels/DriveListRole.h"
#include "panels/FilePanelNavigationController.h"
#include "panels/FilePanelTexts.h"
#include "panels/LocalFolderModel.h"
#include "panels/PanelDriveListWidget.h"

#include <QMessageBox>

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
        text = FilePanelTexts::localProperties(FilePanelTexts::localItemFacts(m_fsModel->filePath(entries.first())));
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

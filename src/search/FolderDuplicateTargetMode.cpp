#include "search/FolderDuplicateTargetMode.h"

#include <QObject>

QString folderDuplicateTargetModeLabel(FolderDuplicateTargetMode mode)
{
    switch (static_cast<int>(mode)) {
    case DirectChildren:
        return QObject::tr("検索場所直下のみ");
    case ProgramFolders:
        return QObject::tr("番組名フォルダ");
    case AllFolders:
        return QObject::tr("全フォルダ");
    default:
        return QObject::tr("不明");
    }
}

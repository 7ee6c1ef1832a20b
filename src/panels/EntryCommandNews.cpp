#include "panels/EntryCommandNews.h"

#include "platform/PathText.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

namespace {

QString dialogText(const char *source)
{
    return QCoreApplication::translate("RenameDialog", source);
}

} // namespace

QString EntryCommandNews::keptText(const EntryCommand::Result &result)
{
    const QString name = PathText::fileName(result.path);
    const QString former = PathText::fileName(result.formerPath);
    switch (result.kept) {
    case EntryCommand::Kept::Written:
        return dialogText("「%1」は作成後に書き込まれたため、削除せずに残しました。").arg(name);
    case EntryCommand::Kept::NotTheSame:
        return dialogText("「%1」は作成したときのファイルではなくなっていたため、削除せずに残しました。").arg(name);
    case EntryCommand::Kept::NotEmpty:
        return dialogText("フォルダー「%1」には作成後に項目が入ったため、削除せずに残しました。").arg(name);
    case EntryCommand::Kept::NameTaken:
        return dialogText("元の名前「%1」は別の項目が使っているため、名前を戻しませんでした。項目の今の名前は「%2」です。")
            .arg(former, name);
    case EntryCommand::Kept::NoSafeRename:
        return dialogText("この共有には何も置き換えずに名前を戻す方法がないため、名前を戻しませんでした。「%1」の今の名前は「%2」です。")
            .arg(former, name);
    case EntryCommand::Kept::BothNames:
        return dialogText("この共有では二つの名前が同じファイルを指すか確かめられないため、どちらの名前も削除しませんでした。項目には今「%1」と「%2」の二つの名前があります。")
            .arg(former, name);
    case EntryCommand::Kept::Failed:
        if (!result.formerPath.isEmpty())
            return dialogText("名前を元の「%1」に戻せませんでした。項目の今の名前は「%2」です。").arg(former, name);
        return dialogText("「%1」を削除できなかったため、残しました。").arg(name);
    case EntryCommand::Kept::None:
        break;
    }
    return QString();
}

QString EntryCommandNews::text(EntryCommand::Kind kind, const QString &path, const QString &name,
                               const EntryCommand::Result &result)
{
    if (result.kept != EntryCommand::Kept::None)
        return keptText(result);
    const QString oldName = PathText::fileName(path);
    if (result.outcome == EntryCommand::Outcome::Undone) {
        switch (kind) {
        case EntryCommand::Kind::NewFolder:
            return dialogText("共有が応答したので、作成したフォルダー「%1」を削除して元に戻しました。何も変更されていません。")
                .arg(name);
        case EntryCommand::Kind::NewFile:
            return dialogText("共有が応答したので、作成したファイル「%1」を削除して元に戻しました。何も変更されていません。")
                .arg(name);
        case EntryCommand::Kind::Rename:
            break;
        }
        const QString now = result.path.isEmpty() ? oldName : PathText::fileName(result.path);
        return dialogText("共有が応答したので、「%1」への名前の変更を元に戻しました。項目の今の名前は「%2」です。")
            .arg(name, now);
    }
    // The call under way returned having changed nothing.
    switch (kind) {
    case EntryCommand::Kind::NewFolder:
        return dialogText("共有が応答しました。フォルダー「%1」は作成されていません。何も変更されていません。").arg(name);
    case EntryCommand::Kind::NewFile:
        return dialogText("共有が応答しました。ファイル「%1」は作成されていません。何も変更されていません。").arg(name);
    case EntryCommand::Kind::Rename:
        break;
    }
    return dialogText("共有が応答しました。「%1」の名前は変更されていません。何も変更されていません。").arg(oldName);
}

void EntryCommandNews::tellOver(QWidget *near, EntryCommand::Kind kind, const QString &path, const QString &name,
                                const EntryCommand::Result &result)
{
    const bool kept = result.outcome == EntryCommand::Outcome::Kept;
    QWidget *window = near ? near->window() : nullptr;
    auto *box = new QMessageBox(kept ? QMessageBox::Warning : QMessageBox::Information,
                                kept ? dialogText("元に戻せませんでした") : dialogText("共有が応答しました"),
                                text(kind, path, name, result), QMessageBox::Ok, window);
    box->setObjectName(kept ? QStringLiteral("RenameKeptBox") : QStringLiteral("RenameToldBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

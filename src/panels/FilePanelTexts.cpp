#include "panels/FilePanelTexts.h"

#include "app/UiText.h"
#include "lan/protocol/RemoteEntryType.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimeZone>

#include <optional>

namespace {
QString panelText(const char *source)
{
    return QCoreApplication::translate("FilePanel", source);
}

} // namespace

QString FilePanelTexts::truncateCopyLabel(const QString &text, int maximum)
{
    if (text.size() <= maximum)
        return text;
    return text.left(std::max(maximum - 3, 0)) + QStringLiteral("...");
}

QString FilePanelTexts::formatByteAmount(qint64 bytes)
{
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    QString unit = uiText("バイト");
    double value = static_cast<double>(bytes);
    int step = 0;
    while (value >= 1024.0 && step < 4) {
        value /= 1024.0;
        unit = QString::fromLatin1(units[step]);
        ++step;
    }
    return uiText("%1 %2 (%3 バイト)")
        .arg(QString::number(value, 'f', 2), unit, QString::number(bytes));
}

QString FilePanelTexts::localProperties(const LocalItemFacts &facts)
{
    const QString kind = facts.isDirectory ? panelText("フォルダ") : panelText("ファイル");
    const QString size = facts.isDirectory ? panelText("サイズ: -")
                                           : panelText("サイズ: %1 バイト").arg(QString::number(facts.size));
    const QString access = facts.accessPending ? panelText("共有の応答を待っています…")
                           : !facts.accessKnown ? panelText("不明 (共有が応答しません)")
                           : (facts.readable ? panelText("読み取り可") : panelText("読み取り不可"))
                                 + QStringLiteral(" / ")
                                 + (facts.writable ? panelText("書き込み可") : panelText("書き込み不可"));
    return uiText("名前: %1\n種類: %2\n場所: %3\n%4\n更新日時: %5\n権限: %6")
        .arg(NativePath::displayText(facts.fileName), kind, NativePath::shownPath(facts.absolutePath), size,
             facts.modified.toString(Qt::ISODate), access);
}

FilePanelTexts::LocalItemFacts FilePanelTexts::localItemFacts(const QString &path)
{
    const QFileInfo info(path);
    LocalItemFacts facts;
    facts.fileName = info.fileName();
    facts.absolutePath = info.absoluteFilePath();
    facts.isDirectory = info.isDir();
    facts.size = info.size();
    facts.modified = info.fileTime(QFileDevice::FileModificationTime);
    facts.readable = info.isReadable();
    facts.writable = info.isWritable();
    return facts;
}

QString FilePanelTexts::remoteProperties(const RemoteFileEntry &entry, const QString &deviceName,
                                         const QString &modelShareId)
{
    QString kind;
    switch (entry.type) {
    case RemoteEntryType::Share:
        kind = panelText("共有フォルダ");
        break;
    case RemoteEntryType::Directory:
        kind = panelText("フォルダ");
        break;
    default:
        kind = panelText("ファイル");
        break;
    }
    const QString share = entry.shareId.isEmpty() ? modelShareId : entry.shareId;
    QString place = entry.relativePath;
    place.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (place.isEmpty())
        place = entry.name;
    QString text = panelText("名前: %1\n種類: %2\nデバイス: %3\n共有: %4\n場所: %5")
                       .arg(entry.name, kind, deviceName, share, place);
    if (entry.type == RemoteEntryType::File)
        text += panelText("\nサイズ: %1 バイト").arg(QString::number(entry.size));
    if (entry.modifiedTime > 0) {
        const QDateTime time =
            QDateTime::fromMSecsSinceEpoch(entry.modifiedTime, QTimeZone::utc()).toLocalTime();
        text += panelText("\n更新日時: %1").arg(time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    }
    return text;
}

QString FilePanelTexts::driveProperties(const QString &path, const DriveFacts &facts)
{
    if (!facts.valid)
        return uiText("パス: %1\n情報が取得できません。").arg(NativePath::shownPath(path));
    const QString name =
        facts.displayName.trimmed().isEmpty() ? uiText("ローカル ディスク") : facts.displayName.trimmed();
    const qint64 used = facts.totalBytes - facts.availableBytes;
    return uiText("ドライブ: %1 (%2)\nファイルシステム: %3\n総容量: %4\n使用領域: %5\n空き領域: %6")
        .arg(name, NativePath::shownPath(path), facts.fileSystemType, formatByteAmount(facts.totalBytes),
             formatByteAmount(used), formatByteAmount(facts.availableBytes));
}

QString FilePanelTexts::formatDriveProperties(const QString &path)
{
    // QStorageInfo of a missing path would describe the volume of the working
    // folder instead; a path that is not there has no information, nor has
    // one on a share that does not answer.
    const DriveFacts facts = ShareCallGuard::call<DriveFacts>(path, [path] {
                                 DriveFacts found;
                                 const QStorageInfo storage(path);
                                 if (QFileInfo::exists(path) && storage.isValid() && storage.isReady()) {
                                     found.valid = true;
                                     found.displayName = storage.displayName();
                                     found.fileSystemType = QString::fromUtf8(storage.fileSystemType());
                                     found.totalBytes = storage.bytesTotal();
                                     found.availableBytes = storage.bytesAvailable();
                                 }
                                 return found;
                             }).value_or(DriveFacts());
    return driveProperties(path, facts);
}

QString FilePanelTexts::deleteQuestion(int count, bool touchesCloud)
{
    QString text = panelText("%1 件の項目を削除します。よろしいですか？").arg(count);
    if (touchesCloud)
        text += panelText("\n\nクラウドストレージ内の項目を削除すると、その変更がクラウドへ同期され、"
                          "他の端末からも削除されることがあります。ゴミ箱へ移せない場合は削除しません。");
    return text;
}

QString FilePanelTexts::remoteDeleteQuestion(const QString &deviceName, int count)
{
    return panelText("%1 上の\n%2件の項目を削除します。よろしいですか？").arg(deviceName, QString::number(count));
}

QString FilePanelTexts::deleteFailureReport(const QStringList &failedPaths, bool cloudFailure)
{
    QStringList shown;
    for (const QString &path : failedPaths.mid(0, 5))
        shown << NativePath::shownPath(path);
    QString text = panelText("一部の項目を削除できませんでした。\n\n%1").arg(shown.join(QLatin1Char('\n')));
    if (cloudFailure)
        text += panelText("\n\nゴミ箱へ移せなかったため、クラウド上の項目は削除していません。");
    return text;
}

QString FilePanelTexts::folderNotice(LocalFolderModel::FolderState state, int error)
{
    using State = LocalFolderModel::FolderState;
    switch (state) {
    case State::Listed:
        return QString();
    case State::Reading:
        return panelText("このフォルダを読み込んでいます…");
    case State::NotAnswering:
        return panelText("このフォルダのある共有が応答しません。応答があれば表示します。ほかのフォルダへは移動できます。");
    case State::ShareLost:
        return panelText("このフォルダのある共有への接続が切れています。接続が戻れば表示します。ほかのフォルダへは移動できます。");
    case State::Missing:
        return panelText("このフォルダはありません。");
    case State::Denied:
        return panelText("このフォルダを読み取る権限がありません。");
    case State::Unreadable:
        break;
    }
    return panelText("このフォルダを読み取れません（%1）。").arg(qt_error_string(error));
}

QString FilePanelTexts::folderStatus(LocalFolderModel::FolderState state)
{
    using State = LocalFolderModel::FolderState;
    switch (state) {
    case State::Listed:
        return QString();
    case State::Reading:
        return panelText("フォルダを読み込み中...");
    case State::NotAnswering:
        return panelText("共有が応答しません");
    case State::ShareLost:
        return panelText("共有への接続が切れています");
    case State::Missing:
        return panelText("フォルダがありません");
    case State::Denied:
        return panelText("フォルダを読み取る権限がありません");
    case State::Unreadable:
        break;
    }
    return panelText("フォルダを読み取れません");
}

#include "update/ManualUpdateGuide.h"

#include "update/UpdateConfig.h"

#include <QCoreApplication>
#include <QStringList>

namespace {
QString manualUpdateGuideText(const char *source)
{
    return QCoreApplication::translate("ManualUpdateGuide", source);
}
} // namespace

QString ManualUpdateGuide::packageZipName(const UpdateReleaseInfo &release)
{
    return release.packageAsset.name.isEmpty() ? UpdateConfig::windowsPackageAssetName(release.version)
                                               : release.packageAsset.name;
}

QString ManualUpdateGuide::launcherFileName(const UpdateReleaseInfo &release)
{
    return release.launcherAsset.name.isEmpty() ? UpdateConfig::windowsLauncherAssetName(release.version)
                                                : release.launcherAsset.name;
}

bool ManualUpdateGuide::hasDirectLauncherDownload(const UpdateReleaseInfo &release)
{
    return release.hasLauncherAsset
        && release.launcherAsset.downloadUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QString ManualUpdateGuide::recommendedText(const UpdateReleaseInfo &release)
{
    const QStringList lines = {
        manualUpdateGuideText("おすすめの方法:"),
        manualUpdateGuideText("1. GitHubから「%1」をダウンロードしてください。"),
        manualUpdateGuideText("2. ダウンロードしたファイルを実行してください。"),
        manualUpdateGuideText("3. 画面の案内に従うだけで、Pelmoraの設定を残したまま更新できます。"),
        QString(),
        manualUpdateGuideText("推奨ファイル:"),
        QStringLiteral("%2"),
    };
    // One pass over both markers: a name holding "%1" stays as it is.
    const QString name = launcherFileName(release);
    return lines.join(QLatin1Char('\n')).arg(name, name);
}

QString ManualUpdateGuide::stepsText(const UpdateReleaseInfo &release)
{
    const QString program = UpdateConfig::programFileName();
    const QStringList lines = {
        manualUpdateGuideText("1. 下のボタンからGitHub Releasesを開きます。"),
        manualUpdateGuideText("2. 「%1」をダウンロードしてください。"),
        manualUpdateGuideText("3. ダウンロードしたZIPを解凍してください。"),
        manualUpdateGuideText("4. Pelmoraを終了してください。"),
        manualUpdateGuideText("5. 解凍したZIPの直下にあるファイルを、現在のPelmoraフォルダへ上書きコピーしてください。"),
        manualUpdateGuideText("6. コピー完了後、「%3」を起動してください。"),
        QString(),
        manualUpdateGuideText("ダウンロードするファイル:"),
        QStringLiteral("%2"),
        QString(),
        manualUpdateGuideText("実行するファイル:"),
        QStringLiteral("%3"),
    };
    const QString name = packageZipName(release);
    return lines.join(QLatin1Char('\n')).arg(name, name, program);
}

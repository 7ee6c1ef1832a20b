#include "watch/WatchBatchTemplates.h"

#include "platform/DirectorySync.h"
#include "platform/NativePath.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString batchText(const char *source)
{
    return QCoreApplication::translate("WatchBatch", source);
}

QString lines(std::initializer_list<const char16_t *> list)
{
    QString text;
    for (const char16_t *line : list) {
        text += QString::fromUtf16(line);
        text += QLatin1String("\r\n");
    }
    return text;
}

QString tvRockEndScript()
{
    return lines({u"@echo off",
                  u"REM Pelmora / TVRock 録画終了通知",
                  u"REM 登録例: CE:\"%~f0\" \"%1\"  または  TN:\"%~f0\" \"%1\"",
                  u"REM %1 = ファイル名フルパス",
                  u"if \"%~1\"==\"\" exit /b 0",
                  u"__EXE__ --recording-event finished --source tvrock --path \"%~1\""});
}

QString tvRockStartScript()
{
    return lines({u"@echo off",
                  u"REM Pelmora / TVRock 録画開始通知",
                  u"REM 登録例: CS:\"%~f0\" \"%1\"",
                  u"if \"%~1\"==\"\" exit /b 0",
                  u"__EXE__ --recording-event started --source tvrock --path \"%~1\""});
}

QString edcbEndScript()
{
    return lines({u"@echo off",
                  u"REM Pelmora / EDCB 録画終了通知",
                  u"REM マクロ $FilePath$ と $Result$ は EDCB が置換します。",
                  u"set \"FILE=$FilePath$\"",
                  u"set \"RESULT=$Result$\"",
                  u"if \"%FILE%\"==\"\" exit /b 0",
                  u"if \"%FILE%\"==\"$FilePath$\" exit /b 0",
                  u"__EXE__ --recording-event finished --source edcb --path \"%FILE%\" --result \"%RESULT%\""});
}

QString edcbStartScript()
{
    return lines({u"@echo off",
                  u"REM Pelmora / EDCB 録画開始通知",
                  u"set \"FILE=$FilePath$\"",
                  u"if \"%FILE%\"==\"\" exit /b 0",
                  u"if \"%FILE%\"==\"$FilePath$\" exit /b 0",
                  u"__EXE__ --recording-event started --source edcb --path \"%FILE%\""});
}

QString genericEndScript()
{
    return lines({u"@echo off",
                  u"REM Pelmora / 汎用録画終了通知",
                  u"REM 録画ソフトの外部コマンドから、録画ファイルのフルパスを第1引数で渡してください。",
                  u"REM マクロ名はソフトごとに異なるため、利用中のソフトのマニュアルで確認してください。",
                  u"if \"%~1\"==\"\" exit /b 0",
                  u"__EXE__ --watch-event finished --source generic --path \"%~1\""});
}

QString powerShellEndScript()
{
    return lines({u"# Pelmora / mirvek PostRecEnd.ps1",
                  u"if ($env:RecMode -eq '4') { exit 0 }",
                  u"if ([string]::IsNullOrWhiteSpace($env:FilePath)) { exit 0 }",
                  u"& '__EXE__' --recording-event finished --source edcb --path $env:FilePath --result $env:Result"});
}

QString powerShellStartScript()
{
    return lines({u"# Pelmora / mirvek PostRecStart.ps1",
                  u"if ($env:RecMode -eq '4') { exit 0 }",
                  u"if ([string]::IsNullOrWhiteSpace($env:FilePath)) { exit 0 }",
                  u"& '__EXE__' --recording-event started --source edcb --path $env:FilePath"});
}

bool makeFolders(const QByteArray &folder)
{
    if (folder.isEmpty())
        return true;
    struct stat st;
    if (::stat(folder.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash > 0 && !makeFolders(folder.left(slash)))
        return false;
    return ::mkdir(folder.constData(), 0777) == 0 || errno == EEXIST;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

QList<WatchBatchTemplateInfo> watchBatchTemplates()
{
    using T = WatchBatchTemplate;
    return {
        {T::TvRockFinished, batchText("TVRock 録画終了"), QStringLiteral("Pelmora_TVRock_CE_finished.bat"),
         batchText("TVRock「設定 → プロセス → コマンドを実行する」に CE:\"このbatのパス\" \"%1\" を登録します。%1 は録画ファイルのフルパスです。ST:（待機）は録画開始ではないため使いません。")},
        {T::TvRockStarted, batchText("TVRock 録画開始"), QStringLiteral("Pelmora_TVRock_CS_started.bat"),
         batchText("CS:\"このbatのパス\" \"%1\" を登録します。録画中であることを通知します。")},
        {T::EdcbRecEnd, batchText("EDCB 標準 録画後バッチ"), QStringLiteral("EpgTimer_Bon_RecEnd.bat"),
         batchText("EDCB の「録画終了後実行bat」に、生成したファイルのパスを指定します。マクロ $FilePath$ / $Result$ を使います。保存先は EDCB が参照する場所を選んでください。設定ファイルは書き換えません。")},
        {T::MirvekPostRecEnd, batchText("EDCB mirvek 録画終了"), QStringLiteral("PostRecEnd.bat"),
         batchText("mirvek 系の PostRecEnd.bat 用です。マクロは録画後バッチと同じ $FilePath$ です。配置場所は利用中の版の仕様（通常は EDCB ルート）に従ってください。")},
        {T::MirvekPostRecStart, batchText("EDCB mirvek 録画開始"), QStringLiteral("PostRecStart.bat"),
         batchText("mirvek 系の PostRecStart.bat 用です。Recording 状態の登録に使います。")},
        {T::GenericFinished, batchText("その他の録画ソフト（汎用）"), QStringLiteral("Pelmora_Generic_finished.bat"),
         batchText("録画ソフトの外部コマンドから、録画ファイルのフルパスを第1引数で渡してください。マクロ名はソフトごとに異なるため、利用中のソフトのマニュアルで確認してください。")},
        {T::FolderWatchOnly, batchText("フォルダ監視のみ（バッチ不要）"), QString(),
         batchText("外部コマンドが無い場合は、フォルダ変更監視・定期再スキャン・安定判定だけで動作します。バッチは生成しません。")},
        {T::TvRockTunerFinished, batchText("TVRock チューナー終了 (TN:)"), QStringLiteral("Pelmora_TVRock_TN_finished.bat"),
         batchText("TN:\"このbatのパス\" \"%1\" を登録します。チューナーデバイスの録画終了後に実行されます。")},
        {T::MirvekPostRecEndPs1, batchText("EDCB mirvek 録画終了 (ps1)"), QStringLiteral("PostRecEnd.ps1"),
         batchText("環境変数 $env:FilePath / $env:Result / $env:RecMode を使います。RecMode=4（視聴予約）は通知しません。配置場所は利用中の版に従います。")},
        {T::MirvekPostRecStartPs1, batchText("EDCB mirvek 録画開始 (ps1)"), QStringLiteral("PostRecStart.ps1"),
         batchText("mirvek 系 PowerShell の録画開始通知です。配置場所は利用中の版に従います。")},
    };
}

QString watchBatchContents(WatchBatchTemplate id, const QString &executablePath)
{
    // Recorders run on Windows: the path is written in Windows form whatever
    // the platform that generates the script (toNativeSeparators keeps "/"
    // on Linux).
    QString native = executablePath;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));

    QString text;
    bool powerShell = false;
    switch (id) {
    case WatchBatchTemplate::TvRockFinished:
    case WatchBatchTemplate::TvRockTunerFinished:
        text = tvRockEndScript();
        break;
    case WatchBatchTemplate::TvRockStarted:
        text = tvRockStartScript();
        break;
    case WatchBatchTemplate::EdcbRecEnd:
    case WatchBatchTemplate::MirvekPostRecEnd:
        text = edcbEndScript();
        break;
    case WatchBatchTemplate::MirvekPostRecStart:
        text = edcbStartScript();
        break;
    case WatchBatchTemplate::GenericFinished:
        text = genericEndScript();
        break;
    case WatchBatchTemplate::MirvekPostRecEndPs1:
        text = powerShellEndScript();
        powerShell = true;
        break;
    case WatchBatchTemplate::MirvekPostRecStartPs1:
        text = powerShellStartScript();
        powerShell = true;
        break;
    default:
        return QString();
    }
    const QString placeholder = QStringLiteral("__EXE__");
    if (powerShell) {
        // Inside a single-quoted PowerShell string only "'" is special; it is
        // written twice.
        native.replace(QLatin1Char('\''), QStringLiteral("''"));
        text.replace(placeholder, native);
    } else {
        text.replace(placeholder, QLatin1Char('"') + native + QLatin1Char('"'));
    }
    return text;
}

bool watchWriteBatchFile(const QString &filePath, const QString &contents)
{
    QString absolute = filePath;
    if (absolute.isEmpty())
        return false;
    if (!absolute.startsWith(QLatin1Char('/'))) {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return false;
        absolute = NativePath::decode(QByteArray(cwd)) + QLatin1Char('/') + absolute;
    }
    const QByteArray target = NativePath::encode(absolute);
    const qsizetype slash = target.lastIndexOf('/');
    if (slash < 0 || slash == target.size() - 1)
        return false;
    const QByteArray folder = slash == 0 ? QByteArrayLiteral("/") : target.left(slash);
    if (!makeFolders(folder))
        return false;

    // A short temporary name in the same folder: it fits NAME_MAX whatever
    // the target's length, and the rename that publishes it is atomic.
    QByteArray temporary = folder + (folder.endsWith('/') ? "" : "/") + QByteArrayLiteral(".pelmora-script-XXXXXX");
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const QByteArray bytes = contents.toUtf8(); // no byte-order mark
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    DirectorySync::sync(NativePath::decode(folder));
    return true;
}

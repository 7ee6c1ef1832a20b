#include "cloud/CloudStorageHelp.h"

namespace {

QString englishBody()
{
    return QStringLiteral(
        "<h2>Cloud storage</h2>"
        "<p><b>Pelmora</b> lists the cloud storage that ファイルマネージャー already knows and shows it in the sidebar under "
        "<b>Cloud storage</b>. Pelmora never signs in to a cloud service itself. It uses the places that each provider's "
        "official desktop app publishes to the system, for example <b>Google Drive for desktop</b>, <b>Microsoft OneDrive</b>, "
        "<b>Dropbox</b> and other services that appear in the file manager.</p>"

        "<h3>Before you use cloud storage</h3>"
        "<ol>"
        "<li>Install the provider's official desktop app.</li>"
        "<li>Start the app.</li>"
        "<li>Sign in with your account.</li>"
        "<li>Finish the app's setup.</li>"
        "<li>Check that the file manager opens the cloud storage.</li>"
        "<li>Search for it in Pelmora's settings and switch on the places you want to see in the sidebar.</li>"
        "</ol>"

        "<h3>Search for cloud storage</h3>"
        "<ol>"
        "<li>Open <b>Settings</b>.</li>"
        "<li>Choose the <b>Cloud storage</b> page.</li>"
        "<li>Click <b>Search for cloud storage</b> (or <b>Search again</b> later).</li>"
        "<li>Wait until the list shows the places that were found.</li>"
        "<li>Tick <b>Show</b> for each place the sidebar should list, and clear it for the others.</li>"
        "<li>Click <b>OK</b> or <b>Apply</b>.</li>"
        "</ol>"
        "<p>Clearing a check box only hides the place in the sidebar. It deletes nothing, signs nothing out, stops no "
        "sync and changes nothing in the cloud app.</p>"

        "<h3>Google Drive</h3>"
        "<p>Google Drive for desktop may appear as a virtual drive whose location differs between "
        "PCs. Places such as <b>My Drive</b> and <b>Other computers</b> are shortcuts; Pelmora follows "
        "them when the system reports a real folder behind them. Items that exist only in the shell need "
        "<b>Open in ファイルマネージャー</b>.</p>"

        "<h3>OneDrive</h3>"
        "<p>OneDrive appears as the folder that the OneDrive app keeps in sync, one per account (for example Personal and "
        "Work). When there are several, each is shown by its own name.</p>"

        "<h3>Dropbox and other services</h3>"
        "<p>Dropbox, Box, pCloud, MEGA, iCloud Drive and other services appear when their app publishes a folder or a drive "
        "that the file manager can open.</p>"

        "<h3>If it does not appear</h3>"
        "<ul>"
        "<li>Is the provider's app installed?</li>"
        "<li>Is the app running?</li>"
        "<li>Are you signed in?</li>"
        "<li>Has the app finished its setup?</li>"
        "<li>Is the place visible in the file manager?</li>"
        "<li>Can the file manager open it?</li>"
        "<li>Did you click <b>Search again</b> after that?</li>"
        "<li>Is <b>Show available cloud storage in the left sidebar</b> switched on, and the place ticked?</li>"
        "<li>Is the app at its latest version?</li>"
        "</ul>"

        "<h3>What Available means</h3>"
        "<ul>"
        "<li><b>Available</b>: the place can be opened now. It says nothing about sync, uploads or the service itself.</li>"
        "<li><b>Unavailable</b>: the place cannot be opened now.</li>"
        "<li><b>Not found</b>: a place found before is missing in this search; its display setting stays.</li>"
        "<li><b>Unknown</b>: there was too little information to tell.</li>"
        "</ul>"

        "<h3>Files that stay online</h3>"
        "<p>Files that are kept online only are downloaded first when they are copied or opened, so keep the cloud app "
        "running while you work with them.</p>"

        "<h3>Copy and move</h3>"
        "<p>A move between two services, or between a service and a local folder, is done as a copy; the source is deleted "
        "only after the copy succeeded.</p>"

        "<h3>Deleting</h3>"
        "<p>Deletions sync to your other devices. Pelmora does not manage the service's own trash. An item that cannot go "
        "to the trash is left in place rather than deleted permanently.</p>"

        "<h3>What Pelmora does not do</h3>"
        "<p>Sign-in, passwords, OAuth, sync settings, upload progress, quota and sharing stay in the providers' apps.</p>");
}

QString japaneseBody()
{
    return QStringLiteral(
        "<h2>クラウドストレージ</h2>"
        "<p><b>Pelmora</b>は、ファイルマネージャーがすでに認識しているクラウドストレージを一覧にし、左サイドバーの"
        "<b>クラウドストレージ</b>に表示します。Pelmora自身がクラウドサービスにログインすることはありません。</p>"

        "<h3>クラウドアプリの準備</h3>"
        "<p>各サービスの公式デスクトップアプリ（<b>Google Drive for desktop</b>、<b>Microsoft OneDrive</b>、"
        "<b>Dropbox</b>など）がシステムに公開している保存場所を、そのまま使用します。</p>"

        "<h3>クラウドストレージを使う前の準備</h3>"
        "<ol>"
        "<li>公式デスクトップアプリをインストールします。</li>"
        "<li>アプリを起動します。</li>"
        "<li>アカウントでログインします。</li>"
        "<li>アプリの初期設定を完了します。</li>"
        "<li>ファイルマネージャーにクラウドストレージが表示されることを確認します。</li>"
        "<li>ファイルマネージャーから開けることを確認します。</li>"
        "<li>Pelmoraの設定を開きます。</li>"
        "<li>「クラウドストレージを検索」を押します。</li>"
        "<li>左サイドバーに表示したい保存場所の「表示」をオンにして、OKまたは適用を押します。</li>"
        "</ol>"

        "<h3>クラウドストレージを検索する</h3>"
        "<p>設定のクラウドストレージのページで「クラウドストレージを検索」または「再検索」を押すと、見つかった保存場所が"
        "一覧に表示されます。「表示」のチェックを外すと左サイドバーから隠れるだけで、ファイルの削除、ログアウト、"
        "同期の停止、クラウドアプリの設定変更は一切行いません。</p>"

        "<h3>Pelmoraで表示されない場合</h3>"
        "<ul>"
        "<li>クラウドアプリがインストールされているか</li>"
        "<li>クラウドアプリが起動しているか</li>"
        "<li>ログイン済みか</li>"
        "<li>初期設定が完了しているか</li>"
        "<li>ファイルマネージャーに表示され、開けるか</li>"
        "<li>その後に「再検索」を押したか</li>"
        "<li>「利用可能なクラウドストレージを左サイドバーに表示する」と「表示」がオンか</li>"
        "<li>アプリが最新版か</li>"
        "</ul>"

        "<h3>Google Driveについて</h3>"
        "<p>Google Drive for desktopは仮想ドライブとして表示されることがあり、その場所は"
        "PCごとに異なります。「マイドライブ」や「パソコン」はショートカットで、システムが実在のフォルダを返す場合に"
        "たどります。シェルにしか存在しない項目は「ファイルマネージャーで開く」を使ってください。</p>"

        "<h3>OneDriveの場合</h3>"
        "<p>OneDriveは、アプリが同期しているフォルダとして表示されます。個人用と職場用など複数ある場合は、"
        "それぞれの名前で表示されます。</p>"

        "<h3>Dropbox等の場合</h3>"
        "<p>Dropbox、Box、pCloud、MEGA、iCloud Driveなどは、アプリがファイルマネージャーから開けるフォルダまたはドライブを"
        "公開していれば表示されます。</p>"

        "<h3>「利用可能」の意味</h3>"
        "<ul>"
        "<li><b>利用可能</b>: 今その保存場所を開けます。同期やアップロード、サービスの状態を示すものではありません。</li>"
        "<li><b>利用不可</b>: 今は開けません。</li>"
        "<li><b>現在見つかりません</b>: 以前見つかった保存場所が今回の検索で見つかりませんでした。表示の設定は残ります。</li>"
        "<li><b>状態不明</b>: 判断するための情報が足りません。</li>"
        "</ul>"

        "<h3>オンラインのみのファイル</h3>"
        "<p>オンラインのみのファイルは、コピーや表示の前にダウンロードされます。作業中はクラウドアプリを起動したままに"
        "してください。</p>"

        "<h3>コピーと移動</h3>"
        "<p>異なるサービス間の移動はコピーとして行い、コピーが成功してから移動元を削除します。</p>"

        "<h3>削除についての注意</h3>"
        "<p>削除は他の端末にも同期されます。Pelmoraはサービス側のゴミ箱を管理しません。ごみ箱に移動できない項目は、"
        "完全には削除せずにそのまま残します。</p>"

        "<h3>Pelmoraが行わないこと</h3>"
        "<p>ログイン、パスワード、OAuth、同期設定、アップロードの進行状況、容量、共有の管理は各クラウドアプリで"
        "行ってください。</p>");
}

} // namespace

HelpTopic cloudStorageHelpTopic(bool english)
{
    HelpTopic topic;
    topic.title = english ? QStringLiteral("Cloud storage") : QStringLiteral("クラウドストレージ");
    topic.html = english ? englishBody() : japaneseBody();
    return topic;
}

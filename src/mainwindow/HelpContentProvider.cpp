#include "mainwindow/HelpContentProvider.h"

#include "cloud/CloudStorageHelp.h"
#include "settings/AppShortcutManager.h"
#include "settings/SettingsAccessors.h"
#include "watch/WatchHelpTopics.h"

#include <QKeySequence>

namespace {
QString helpKeyText(const QString &id, bool english)
{
    const QString text = AppShortcutManager::instance().sequenceFor(id).toString(QKeySequence::NativeText).trimmed();
    if (text.isEmpty())
        return english ? QStringLiteral("not set") : QStringLiteral("未設定");
    return text.toHtmlEscaped();
}

QString helpDragDropText(bool english)
{
    switch (SettingsAccessors::loadDragDropDefaultAction()) {
    case DragDropDefaultAction::Move:
        return english ? QStringLiteral("Move") : QStringLiteral("移動");
    case DragDropDefaultAction::Ask:
        return english ? QStringLiteral("Ask every time") : QStringLiteral("都度確認");
    case DragDropDefaultAction::Copy:
    default:
        return english ? QStringLiteral("Copy") : QStringLiteral("コピー");
    }
}

QString helpConflictText(bool english)
{
    switch (SettingsAccessors::loadNameConflictPolicy()) {
    case NameConflictPolicy::AutoRename:
        return english ? QStringLiteral("Auto rename") : QStringLiteral("自動リネーム");
    case NameConflictPolicy::Skip:
        return english ? QStringLiteral("Skip") : QStringLiteral("スキップ");
    case NameConflictPolicy::AskOverwrite:
    default:
        return english ? QStringLiteral("Ask before overwrite") : QStringLiteral("上書き確認");
    }
}
} // namespace

QString HelpContentProvider::framed(const QString &body)
{
    return QStringLiteral("<body style=\"font-family:'Segoe UI',sans-serif;font-size:13px;line-height:1.55;"
                          "color:#222;\">%1</body>")
        .arg(body);
}

QList<HelpContentProvider::Topic> HelpContentProvider::topics()
{
    const bool en = SettingsAccessors::loadLanguage() == QLatin1String("en");
    AppShortcutManager &shortcuts = AppShortcutManager::instance();
    shortcuts.registerBuiltinDefinitions();
    shortcuts.loadFromSettings();

    const QString dragDrop = helpDragDropText(en).toHtmlEscaped();
    const QString conflict = helpConflictText(en).toHtmlEscaped();
    const bool confirm = SettingsAccessors::loadDeleteConfirmationEnabled();
    const QString deleteConfirm = (en ? (confirm ? QStringLiteral("on") : QStringLiteral("off"))
                                      : (confirm ? QStringLiteral("オン") : QStringLiteral("オフ")))
                                      .toHtmlEscaped();
    const QString kCopy = helpKeyText(QStringLiteral("file.copy"), en);
    const QString kCut = helpKeyText(QStringLiteral("file.cut"), en);
    const QString kPaste = helpKeyText(QStringLiteral("file.paste"), en);
    const QString kRename = helpKeyText(QStringLiteral("file.rename"), en);
    const QString kDelete = helpKeyText(QStringLiteral("file.delete"), en);
    const QString kAddPanel = helpKeyText(QStringLiteral("panel.add"), en);
    const QString kSearch = helpKeyText(QStringLiteral("tool.search"), en);
    const QString kHelp = helpKeyText(QStringLiteral("app.help"), en);

    QList<Topic> list;
    auto add = [&list](const QString &title, const QString &body) { list.append({title, framed(body)}); };

    // 1. The screen.
    add(en ? QStringLiteral("The screen") : QStringLiteral("画面の見方"),
        (en ? QStringLiteral(
                  "<h2>The screen</h2><p>The main window shows one or more <b>file panels</b>. On the left the "
                  "<b>sidebar</b> lists quick-access folders, drives and LAN devices; switch it on and off with "
                  "<b>View &gt; Sidebar</b>.</p><h3>The selected panel</h3><p>The panel with the highlighted frame "
                  "receives the next action. Its address bar and navigation buttons act on it.</p><h3>Opening</h3>"
                  "<p>Double-click a folder to open it and a file to open it with its program.</p><h3>Panels</h3>"
                  "<ul><li>Add a panel with <b>%1</b>.</li><li>Close added panels from their toolbar.</li><li>Choose "
                  "the panel layout in <b>View</b>.</li></ul><p>This help window may stay open beside the main "
                  "window.</p>")
            : QStringLiteral(
                  "<h2>画面の見方</h2><p>メインウィンドウには 1 つ以上の<b>ファイルパネル</b>があります。左側の"
                  "<b>サイドバー</b>にはクイックアクセス、ドライブ、LAN デバイスが並びます。表示の切り替えは"
                  "<b>表示 &gt; サイドバー</b>です。</p><h3>選択中のパネル</h3><p>枠が強調されたパネルが次の操作を"
                  "受け取ります。アドレスバーと移動ボタンもこのパネルに働きます。</p><h3>開く</h3><p>フォルダは"
                  "ダブルクリックで開き、ファイルは関連付けられたアプリで開きます。</p><h3>パネル</h3><ul><li>"
                  "<b>%1</b> でパネルを追加します。</li><li>追加したパネルはツールバーから閉じられます。</li><li>"
                  "パネルの並べ方は<b>表示</b>メニューで選びます。</li></ul><p>このヘルプはメインウィンドウの横に"
                  "開いたままにできます。</p>"))
            .arg(kAddPanel));

    // 2. Cloud storage.
    const Topic cloud = cloudStorageHelpTopic(en);
    list.append({cloud.title, framed(cloud.html)});

    // 3. Copy a file.
    const QString pasteMode =
        en ? QStringLiteral("<p><b>Paste mode:</b> while the paste mode button is pressed, a paste only adds a "
                            "transfer reservation. A copy opens a separate progress window and writes to the log.</p>")
           : QStringLiteral("<p><b>貼り付けモード:</b> 貼り付けモードのボタンが押されている間、貼り付けは転送予約に"
                            "追加するだけです。コピーは別の進捗ウィンドウを開き、ログに記録されます。</p>");
    add(en ? QStringLiteral("Copy a file") : QStringLiteral("ファイルをコピーする"),
        (en ? QStringLiteral(
                  "<h2>Copy a file</h2><ol><li>Select the file and press <b>%1</b>.</li><li>Open the destination "
                  "and press <b>%2</b>.</li></ol><p>Nothing is copied until you paste.</p>%3<h3>Dragging</h3><p>Drag "
                  "with <b>Ctrl</b> to copy or <b>Shift</b> to move. Without a key: <b>%4</b>.</p><h3>Existing "
                  "names</h3><p>When the name exists: <b>%5</b>.</p>")
            : QStringLiteral(
                  "<h2>ファイルをコピーする</h2><ol><li>ファイルを選んで <b>%1</b> を押します。</li><li>コピー先を"
                  "開いて <b>%2</b> を押します。</li></ol><p>貼り付けるまでは何もコピーされません。</p>%3<h3>ドラッグ"
                  "</h3><p><b>Ctrl</b> を押しながらでコピー、<b>Shift</b> で移動です。キーなしの場合: <b>%4</b>"
                  "</p><h3>同じ名前があるとき</h3><p>現在の設定: <b>%5</b></p>"))
            .arg(kCopy, kPaste, pasteMode, dragDrop, conflict));

    // 4. Move, rename, and delete.
    add(en ? QStringLiteral("Move, rename, and delete") : QStringLiteral("移動・名前の変更・削除"),
        (en ? QStringLiteral(
                  "<h2>Move, rename, and delete</h2><h3>Current choices</h3><ul><li>Drag and drop: <b>%1</b></li>"
                  "<li>Existing names: <b>%2</b></li><li>Delete confirmation: <b>%3</b></li></ul><p>Change them in "
                  "<b>Tools &gt; Settings</b>.</p><h3>Move</h3><p>Cut with <b>%4</b> and paste with <b>%5</b>. On "
                  "the same drive a move is fast; across drives it copies, then deletes.</p><h3>Rename</h3><p>"
                  "<b>%6</b> opens the rename window with the name preselected without its extension.</p><h3>Delete"
                  "</h3><p><b>%7</b> moves the items to the trash, after the confirmation when it is on.</p>")
            : QStringLiteral(
                  "<h2>移動・名前の変更・削除</h2><h3>現在の設定</h3><ul><li>ドラッグ&amp;ドロップ: <b>%1</b></li>"
                  "<li>同じ名前があるとき: <b>%2</b></li><li>削除の確認: <b>%3</b></li></ul><p><b>ツール &gt; 設定"
                  "</b>で変更できます。</p><h3>移動</h3><p><b>%4</b> で切り取り、<b>%5</b> で貼り付けます。同じ"
                  "ドライブ内は高速に移動し、別のドライブへはコピーしてから削除します。</p><h3>名前の変更</h3><p>"
                  "<b>%6</b> で名前変更ウィンドウが開き、拡張子を除いた名前が選ばれた状態になります。</p><h3>削除"
                  "</h3><p><b>%7</b> でごみ箱へ移動します。確認がオンなら先に確認します。</p>"))
            .arg(dragDrop, conflict, deleteConfirm, kCut, kPaste, kRename, kDelete));

    // 5. Search, archives, and LAN.
    QString searchBody;
    if (en) {
        searchBody = QStringLiteral("<h2>Search, archives, and LAN</h2><p>Pelmora searches, packs and sends files "
                                    "without leaving the window.</p>")
                     + QStringLiteral("<h3>Search</h3><p>Open the search from the toolbar or menu (<b>%1</b>), choose "
                                      "folders and start; stop at any time and open results by double-clicking. The "
                                      "duplicate search lists delete candidates.</p>")
                           .arg(kSearch)
                     + QStringLiteral("<h3>Compress and extract</h3><p>Use the context menus with an installed "
                                      "archiver (7-Zip), found automatically.</p>")
                     + QStringLiteral("<h3>Send to another PC</h3><ol><li>Enable LAN transfer and allow it in the "
                                      "firewall on both PCs.</li><li>Share folders.</li><li>Connect the first time by "
                                      "IP address and compare the six-digit pairing code, then trust the PC.</li>"
                                      "</ol><p>LAN devices appear in the sidebar; send without browsing or drag "
                                      "between panels.</p>");
    } else {
        searchBody = QStringLiteral("<h2>検索・圧縮・LAN転送</h2><p>ウィンドウを離れずに検索、圧縮、送信ができます。"
                                    "</p>")
                     + QStringLiteral("<h3>検索</h3><p>ツールバーまたはメニュー（<b>%1</b>）から検索を開き、フォルダを"
                                      "選んで開始します。いつでも停止でき、結果はダブルクリックで開きます。重複ファイル"
                                      "検索では削除候補が示されます。</p>")
                           .arg(kSearch)
                     + QStringLiteral("<h3>圧縮・展開</h3><p>インストール済みのアーカイバ（7-Zip）を自動で見つけ、"
                                      "右クリックメニューから使います。</p>")
                     + QStringLiteral("<h3>別の PC へ送る</h3><ol><li>両方の PC で LAN 転送を有効にし、ファイア"
                                      "ウォールで許可します。</li><li>共有フォルダを設定します。</li><li>最初は IP "
                                      "アドレスで接続し、6 桁のペアリングコードを確認して PC を信頼します。</li></ol>"
                                      "<p>LAN デバイスはサイドバーに表示されます。閲覧せずに送信したり、パネル間で"
                                      "ドラッグしたりできます。</p>");
    }
    add(en ? QStringLiteral("Search, archives, and LAN") : QStringLiteral("検索・圧縮・LAN転送"), searchBody);

    // 6. Reservations, sorting, and watching.
    const QString reservationBody =
        en ? QStringLiteral("<h2>Reservations, sorting, and watching</h2><p>Large recordings are best moved in "
                            "batches.</p><h3>Transfer reservations</h3><p>With the paste mode on, copies are collected "
                            "as reservations and executed together; the post-transfer choice can shut down or sleep."
                            "</p><h3>Sort into folders</h3><p>Build and save sort rules and the subfolder dictionary, "
                            "then sort a folder after a confirmation.</p><h3>Watch a recording folder</h3><p>A profile "
                            "watches a folder; start in preview-only mode, follow it in the status window, and let "
                            "the recorder's notification scripts report new files.</p><h3>Batch rename</h3><p>Rename "
                            "many files at once with a preview.</p>")
           : QStringLiteral("<h2>転送予約・振り分け・監視</h2><p>大きな録画はまとめて移すのが確実です。</p><h3>転送予約"
                            "</h3><p>貼り付けモードでコピーを予約として集め、まとめて実行します。転送後の動作で"
                            "シャットダウンやスリープも選べます。</p><h3>振り分け</h3><p>振り分け条件とサブフォルダ"
                            "辞書を作って保存し、確認のうえでフォルダを振り分けます。</p><h3>録画フォルダの監視</h3>"
                            "<p>プロファイルでフォルダを監視します。最初はプレビューのみで始め、状態ウィンドウで"
                            "確認し、録画ソフトの通知スクリプトで新しいファイルを知らせます。</p><h3>一括リネーム"
                            "</h3><p>プレビューを見ながら多数のファイル名を一度に変更します。</p>");
    add(en ? QStringLiteral("Reservations, sorting, and watching") : QStringLiteral("転送予約・振り分け・監視"),
        reservationBody);

    // 7. If something goes wrong.
    add(en ? QStringLiteral("If something goes wrong") : QStringLiteral("困ったとき"),
        (en ? QStringLiteral(
                  "<h2>If something goes wrong</h2><ul><li><b>Pastes only add reservations:</b> the paste mode is "
                  "still on.</li><li><b>Toolbar, sidebar or search gone:</b> switch them on in <b>View</b>.</li><li>"
                  "<b>A copy seems stuck:</b> look at the progress window.</li><li><b>Archiver not found:</b> install "
                  "7-Zip.</li><li><b>The other PC is not visible:</b> check LAN transfer and the firewall on both."
                  "</li><li><b>A transfer was interrupted by closing:</b> the next start offers to restore it.</li>"
                  "<li><b>Anything else:</b> read the log at the bottom of the window.</li></ul><h3>Opening the help "
                  "again</h3><p>Press <b>%1</b>. An open help window is brought forward instead of opening a second "
                  "one.</p>")
            : QStringLiteral(
                  "<h2>困ったとき</h2><ul><li><b>貼り付けが予約になる:</b> 貼り付けモードがオンのままです。</li>"
                  "<li><b>ツールバー・サイドバー・検索が消えた:</b> <b>表示</b>メニューで表示します。</li><li>"
                  "<b>コピーが止まって見える:</b> 進捗ウィンドウを確認します。</li><li><b>アーカイバが見つからない"
                  ":</b> 7-Zip をインストールします。</li><li><b>相手の PC が見えない:</b> 両方の LAN 転送と"
                  "ファイアウォールを確認します。</li><li><b>終了で転送が中断された:</b> 次回起動時に復元を"
                  "提案します。</li><li><b>その他:</b> 画面下のログを確認します。</li></ul><h3>ヘルプをもう一度"
                  "開く</h3><p><b>%1</b> を押します。開いているヘルプは 2 つ目を開かずに前面に出ます。</p>"))
            .arg(kHelp));

    // 8. Settings and shortcuts.
    add(en ? QStringLiteral("Settings and shortcuts") : QStringLiteral("設定とショートカット"),
        (en ? QStringLiteral(
                  "<h2>Settings and shortcuts</h2><h3>Settings</h3><p><b>Tools &gt; Settings</b> holds the startup, "
                  "appearance, file operation, transfer, network and shortcut categories.</p><h3>Keys now in use"
                  "</h3><ul><li>Copy: <b>%1</b></li><li>Cut: <b>%2</b></li><li>Paste: <b>%3</b></li><li>Rename: "
                  "<b>%4</b></li><li>Delete: <b>%5</b></li><li>Add panel: <b>%6</b></li><li>Search: <b>%7</b></li>"
                  "<li>Help: <b>%8</b></li></ul><p>In question dialogs <b>Y</b> answers Yes and <b>N</b> answers No."
                  "</p><h3>Data folder</h3><p>Change it with <b>File &gt; Change data folder...</b>.</p>")
            : QStringLiteral(
                  "<h2>設定とショートカット</h2><h3>設定</h3><p><b>ツール &gt; 設定</b>には起動、外観、ファイル"
                  "操作、転送、ネットワーク、ショートカットの各カテゴリがあります。</p><h3>現在のキー</h3><ul><li>"
                  "コピー: <b>%1</b></li><li>切り取り: <b>%2</b></li><li>貼り付け: <b>%3</b></li><li>名前の変更: "
                  "<b>%4</b></li><li>削除: <b>%5</b></li><li>パネルを追加: <b>%6</b></li><li>検索: <b>%7</b></li>"
                  "<li>ヘルプ: <b>%8</b></li></ul><p>確認ダイアログでは <b>Y</b> で「はい」、<b>N</b> で「いいえ」"
                  "です。</p><h3>データ保存先</h3><p><b>ファイル &gt; データ保存先を変更...</b> で変更します。</p>"))
            .arg(kCopy, kCut, kPaste, kRename, kDelete, kAddPanel, kSearch, kHelp));

    for (const WatchHelpTopic &chapter : watchHelpTopics(en))
        list.append({chapter.title, framed(chapter.html)});
    return list;
}

#include "watch/WatchHelpTopics.h"

#include "watch/WatchBatchTemplate.h"
#include "watch/WatchBatchTemplates.h"

namespace {

struct WatchHelpTitlePair
{
    const char *japanese;
    const char *english;
};

// The colon in the Japanese titles is the full-width "：".
constexpr WatchHelpTitlePair kWatchHelpTitles[] = {
    {"自動振り分け", "Auto Sort Watch"},
    {"自動振り分け：最初の設定", "Auto Sort: First Setup"},
    {"自動振り分け：フォルダ監視のみ", "Auto Sort: Folder Watch Only"},
    {"自動振り分け：TVRock連携", "Auto Sort: TVRock"},
    {"自動振り分け：EDCB連携", "Auto Sort: EDCB"},
    {"自動振り分け：その他の録画ソフト", "Auto Sort: Other Recorders"},
    {"自動振り分け：バッチの保存・登録", "Auto Sort: Saving Batches"},
    {"自動振り分け：バッチ・マクロの凡例", "Auto Sort: Batch Glossary"},
    {"自動振り分け：動作確認", "Auto Sort: Verification"},
    {"自動振り分け：録画中ファイルの安全性", "Auto Sort: Recording Safety"},
    {"自動振り分け：移動と元ファイル削除", "Auto Sort: Move and Delete"},
    {"自動振り分け：トラブルシューティング", "Auto Sort: Troubleshooting"},
};

int watchHelpIndex(WatchHelpChapter chapter)
{
    const int value = int(chapter);
    return value >= 1 && value <= 11 ? value : 0;
}

QString watchHelpText(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A generated script as the help shows it: the generator's own text for the
// example executable, escaped, so "<", ">" and "&" appear literally.
QString watchHelpScript(WatchBatchTemplate id)
{
    return QStringLiteral("<pre>%1</pre>").arg(watchBatchContents(id, watchHelpExampleExePath()).toHtmlEscaped());
}

QString watchHelpPre(const QString &text)
{
    return QStringLiteral("<pre>%1</pre>").arg(text.toHtmlEscaped());
}

QString watchHelpJapanese(int index)
{
    switch (index) {
    case 1:
        return watchHelpText(R"(<h2>最初の設定</h2>
<ol>
<li>監視プロファイルを追加します（<b>ツール &gt; 設定 &gt; 自動処理</b> の「追加」）。</li>
<li>監視元フォルダ、振り分け先フォルダ、保存済みルールセットを設定します。</li>
<li>処理方法は「プレビューのみ」のままにします。</li>
<li>「このプロファイルを有効にする」をオンにして「適用」または「OK」を押します。有効なプロファイルの通常スキャンがすぐに始まり、通知に「監視を開始しました」と表示されます。</li>
<li>録画ソフトが外部コマンドを実行できる場合だけ「録画ソフト・外部コマンドの終了通知を利用する」をオンにします。</li>
<li>通知バッチは必要な場合だけ生成し、保存先は自分で選びます（録画ソフトの設定は書き換えません）。</li>
<li>テスト録画またはテストファイルで、監視状態に候補が表示されることを確認します。</li>
<li>安定待ちの後にプレビュー結果を確認し、次にコピーでテストし、最後に移動にします。</li>
</ol>
<h3>いつ検索が始まるか</h3>
<ul>
<li>設定を保存した直後（通常スキャン。既存ファイルを無条件に移動することはありません）</li>
<li>プロファイルの定期再スキャン間隔ごと</li>
<li>監視元フォルダに変更があったとき</li>
<li>アプリケーション起動時（StartupScan）</li>
</ul>
<h3>今すぐスキャン / 既存ファイルも対象</h3>
<p>「今すぐスキャン」は保存済みの設定で通常スキャンを行い、ベースライン、処理済みファイル、安定判定を守ります。</p>
<p>「既存ファイルも対象にしてスキャン」は、ベースラインを越えて条件に合うファイルを候補にします。ただし録画中、0 バイト、除外名、サイズと更新日時が変わらない完了済みのファイルは除きます。移動やコピーのモードでも、確認なしに実行することはありません。</p>
<p>「開始時に既存ファイルを処理する」は初回導入時の起動スキャンにだけ効きます。通常の再起動では、ベースライン以降に新しく現れたか変化したファイルだけを拾います。</p>
<p>プレビューが済んだファイルは「プレビュー済」として残り、処理方法をコピーまたは移動に切り替えると再び候補になります。プレビューでファイルが永久に対象外になることはありません。</p>)");
    case 2:
        return watchHelpText(R"(<h2>フォルダ監視のみで使う</h2>
<p>外部コマンドが無くても動作します。フォルダの変更を監視し、定期的に再確認し、サイズと更新日時が落ち着くまで待ちます。</p>
<p>既定値: <b>最終更新から 300 秒、30 秒間隔で 3 回同じ。0 バイトは対象外</b></p>
<ul>
<li>録画ソフト連携のプリセットで「フォルダ監視のみ（バッチ不要）」を選びます。バッチは生成されません。</li>
<li>「録画ソフト・外部コマンドの終了通知を利用する」はオフのままで構いません。</li>
<li><code>*.tmp</code> や <code>*.partial</code> のような一時ファイル名は除外できます。録画ソフトが録画中に使う拡張子も除外ファイル名に追加してください。</li>
</ul>)");
    case 3:
        return watchHelpText(R"(<h2>TVRock連携</h2>
<p>TVRock は Windows の録画ソフトです。TVRock が動く環境から、このプログラムの実行ファイルを起動できる場合に使います。</p>
<h3>手順</h3>
<ol>
<li>監視プロファイルを作成します。</li>
<li>監視元フォルダ、振り分け先フォルダ、保存済みルールを設定します。</li>
<li>「TVRock 録画終了」を生成します。開始通知も使う場合は「TVRock 録画開始」も生成します。</li>
<li>保存先を選びます。</li>
<li>TVRock の「設定 → プロセス」を開きます。</li>
<li>「コマンドを実行する」に、ファイルパスのマクロ付きでイベントコマンドを登録します。</li>
<li>テスト録画をします。</li>
<li>監視状態と履歴で通知（候補登録）を確認します。</li>
<li>安定待ちの後に、プレビュー、コピー、移動の順で確認します。</li>
</ol>
<h3>イベント名（確認済み）</h3>
<table border="1" cellpadding="4" cellspacing="0">
<tr><th>コマンド</th><th>実行タイミング</th><th>このソフトでの用途</th></tr>
<tr><td><code>CE:</code></td><td>録画終了後</td><td>終了通知</td></tr>
<tr><td><code>TN:</code></td><td>チューナーデバイスの録画終了後</td><td>CE の代わりの終了通知</td></tr>
<tr><td><code>CS:</code></td><td>録画開始</td><td>ファイルを録画中にし、安定判定と振り分けを止めます</td></tr>
<tr><td><code>ST:</code></td><td>チューナー待機</td><td>録画開始ではないため使いません</td></tr>
</table>
<p>変数 <code>%1</code> はファイルのフルパスです。<code>%2</code> 以降は使いません。</p>
<h3>TVRock に登録するコマンド例</h3>
<pre>CE:"C:\Manage\Pelmora_TVRock_CE_finished.bat" "%1"</pre>
<p>開始通知も使う場合:</p>
<pre>CS:"C:\Manage\Pelmora_TVRock_CS_started.bat" "%1"</pre>
<p>空白や日本語を含むパスは必ず引用符で囲んでください。</p>
<h3>生成される終了バッチ</h3>)")
            + watchHelpScript(WatchBatchTemplate::TvRockFinished)
            + watchHelpText("<h3>生成される開始バッチ</h3>")
            + watchHelpScript(WatchBatchTemplate::TvRockStarted)
            + watchHelpText(R"(<p>例の実行ファイルのパスは、生成時に実行中のこのプログラムの場所に置き換わります。TVRock の設定ファイルを書き換えることはありません。</p>)");
    case 4:
        return watchHelpText(R"(<h2>EDCB連携</h2>
<p>標準の EDCB と mirvek 系では、バッチの名前と置き場所が違います。</p>
<h3>利用中の版を確認する</h3>
<ul>
<li>EpgTimer のバージョン表示またはヘルプで確認します。</li>
<li>録画ソフトのフォルダに <code>Document\Readme_Mod.txt</code> があれば mirvek 系の派生版です。</li>
<li>確認できない派生版は「対応未確認」です。汎用バッチまたはフォルダ監視のみを使ってください。</li>
</ul>
<h3>標準 EDCB（録画後バッチ）</h3>
<ul>
<li>生成したバッチのパスを、予約または録画設定の「録画終了後実行bat」に設定します。</li>
<li>推奨名は <code>EpgTimer_Bon_RecEnd.bat</code> ですが、その EDCB が参照する場所に置く必要があります。どこでも動く場所はありません。</li>
<li>マクロ: <code>$FilePath$</code>（録画ファイルのパス）、<code>$Result$</code>（録画結果）</li>
<li>録画後バッチは、次の予約までの空き時間やマージンのため遅れて実行されることがあります。</li>
</ul>
<h3>mirvek 系</h3>
<ul>
<li>ルートフォルダの <code>PostRecEnd(.bat|.ps1)</code> は録画終了時に、<code>PostRecStart(.bat|.ps1)</code> は録画開始時に実行されます。</li>
<li>名前と場所は版に従います。このソフトは何も配置しません。</li>
<li>マクロは録画後バッチと同じです。ps1 では環境変数 <code>$env:FilePath</code>、<code>$env:Result</code>、<code>$env:RecMode</code> を使います。</li>
<li><code>RecMode=4</code>（視聴）のとき、ps1 テンプレートは何も送りません。</li>
</ul>
<h3>テスト</h3>
<p>短い予約で録画し、候補が表示されること、安定待ちの後にプレビューされることを確認します。移動の前にコピーでテストしてください。</p>
<h3>生成される標準 録画後バッチ</h3>)")
            + watchHelpScript(WatchBatchTemplate::EdcbRecEnd)
            + watchHelpText("<h3>生成される mirvek 録画終了バッチ</h3>")
            + watchHelpScript(WatchBatchTemplate::MirvekPostRecEnd)
            + watchHelpText("<h3>生成される mirvek 録画開始バッチ</h3>")
            + watchHelpScript(WatchBatchTemplate::MirvekPostRecStart);
    case 5:
        return watchHelpText(R"(<h2>その他の録画ソフト</h2>
<h3>外部コマンドがある場合</h3>
<p>汎用バッチを生成し、保存先を選び、録画ソフトの終了コマンドから録画ファイルのフルパスを第1引数にして呼び出します。</p>
<pre>"C:\Manage\Pelmora_Generic_finished.bat" "録画ファイルのフルパス"</pre>
<p>Linux で動く録画ソフトは、バッチを介さずにこのプログラムを直接起動します。このプログラムが受け取る引数:</p>
<ul>
<li>終了: <code>pelmora --watch-event finished --source generic --path "/srv/recordings/sample.ts"</code></li>
<li>開始: <code>--watch-event started</code></li>
<li>失敗: <code>--watch-event failed</code></li>
<li>任意: <code>--result</code> / <code>--detail</code> / <code>--provider</code></li>
</ul>
<p>録画ソフト固有のマクロは推測しません。</p>
<h3>外部コマンドが無い場合</h3>
<p>フォルダ監視のみを使います。終了イベントは不要です。</p>
<h3>生成される汎用終了バッチ</h3>)")
            + watchHelpScript(WatchBatchTemplate::GenericFinished);
    case 6:
        return watchHelpText(R"(<h2>バッチの保存・登録方法</h2>
<p>保存先は生成ダイアログで選びます。録画ソフトの設定ファイルは書き換えません。</p>
<table border="1" cellpadding="4" cellspacing="0">
<tr><th>録画ソフト</th><th>保存・登録</th></tr>
<tr><td>TVRock</td><td>任意の分かりやすいフォルダに保存し、「設定 → プロセス」に登録します。</td></tr>
<tr><td>標準 EDCB</td><td>その版が録画後バッチを探す場所に保存し、パスを「録画終了後実行bat」に設定します。</td></tr>
<tr><td>mirvek 系</td><td><code>PostRecEnd.bat</code> / <code>PostRecStart.bat</code> などのイベントファイル名と置き場所は版に従います（確認済み: ルートフォルダ）。</td></tr>
<tr><td>汎用</td><td>録画ソフトの外部コマンドからバッチを呼び出します。Linux の録画ソフトはこのプログラムを直接起動します。</td></tr>
<tr><td>フォルダ監視のみ</td><td>バッチは無く、保存するものもありません。</td></tr>
</table>
<p>すべての録画ソフトで動く保存先はありません。</p>)");
    case 7:
        return watchHelpText(R"(<h2>バッチ・マクロの凡例</h2>
<p>マクロは TVRock、EDCB、その他の録画ソフトの間で共通ではありません。</p>
<table border="1" cellpadding="4" cellspacing="0">
<tr><th>用語</th><th>意味</th></tr>
<tr><td><code>.bat</code></td><td>Windows のバッチファイル</td></tr>
<tr><td><code>.ps1</code></td><td>PowerShell スクリプト</td></tr>
<tr><td>録画終了イベント</td><td>録画が終わったときに録画ソフトが実行するコマンド</td></tr>
<tr><td>録画開始イベント</td><td>録画が始まったときに録画ソフトが実行するコマンド</td></tr>
<tr><td>ファイルパスマクロ</td><td>録画ソフトが録画ファイルのパスに置き換える文字列</td></tr>
<tr><td><code>--watch-event</code></td><td>started / finished / failed。<code>--recording-event</code> も同じ意味で受け付けます。</td></tr>
<tr><td><code>--source</code></td><td>tvrock / edcb / generic。その他の値は汎用の外部イベントとして扱い、定期スキャンに黙って置き換えることはありません。</td></tr>
<tr><td><code>--path</code></td><td>録画ファイルの絶対パス</td></tr>
<tr><td><code>--result</code> / <code>--detail</code></td><td>録画結果などの補足情報</td></tr>
<tr><td><code>--provider</code></td><td>録画ソフト名などの任意の識別子</td></tr>
<tr><td><code>%~1</code></td><td>バッチの第1引数（引用符なし）</td></tr>
<tr><td><code>%~f0</code></td><td>実行中のバッチのフルパス</td></tr>
<tr><td><code>$FilePath$</code></td><td>EDCB のマクロ: 録画ファイルのパス</td></tr>
<tr><td><code>$Result$</code></td><td>EDCB のマクロ: 録画結果</td></tr>
<tr><td>環境変数</td><td>例: mirvek 系 ps1 の <code>$env:FilePath</code></td></tr>
</table>)");
    case 8:
        return watchHelpText(R"(<h2>動作確認（録画ソフトへ登録する前のテスト）</h2>
<ol>
<li>小さなテストファイルを用意します。</li>
<li>プロファイルの処理方法を「プレビューのみ」にします。</li>
<li>端末から、テストファイルのフルパスを付けてこのプログラムの通知を実行します（下の例）。</li>
<li>監視状態で候補を確認します。</li>
<li>安定するまで待ちます。</li>
<li>プレビュー結果を確認します（プレビューで元ファイルが削除されることはありません）。</li>
<li>処理方法をコピーまたは移動に切り替えると、プレビュー済みの候補がもう一度実行されます（同じファイルの完了済みの転送は繰り返しません）。</li>
<li>既存ファイルを対象にするには「既存ファイルも対象にしてスキャン」を使い、安定を待ってプレビューし、確認します。</li>
</ol>)")
            + watchHelpPre(watchHelpText(
                R"(pelmora --watch-event finished --source generic --path "/srv/rec/録画 テスト/sample.ts")"))
            + watchHelpText(R"(<p>このプログラムが起動していないときに送られた通知は保存され、次の起動時に受け取られます。</p>)");
    case 9:
        return watchHelpText(R"(<h2>録画中ファイルの安全性</h2>
<ul>
<li>録画中の状態のファイルが自動で振り分けられることはありません。</li>
<li>サイズが一定であることだけでは、録画が終わった証拠になりません。</li>
<li>開始通知（TVRock の <code>CS:</code>、EDCB の <code>PostRecStart</code>、その他の開始通知）はファイルを録画中の状態にします。</li>
<li>終了通知またはフォルダの変更の後、ファイルは最終更新からの安定時間と、繰り返し同じサイズと更新日時であることの確認を通る必要があります。</li>
<li>0 バイトのファイルは対象になりません。</li>
<li>一時的な拡張子は除外ファイル名で除きます。</li>
<li>「既存ファイルも対象にしてスキャン」でも、録画中やまだ安定していないファイルを準備完了や移動に進めることはありません。</li>
</ul>
<p>録画中に処理されそうに見えるときは、移動モードを止めて、開始イベント、安定時間、録画ソフトの一時ファイルを確認してください。</p>)");
    case 10:
        return watchHelpText(R"(<h2>移動と元ファイル削除</h2>
<ul>
<li>別のドライブ（ファイルシステム）へはコピーし、コピーを確認してから元ファイルを削除します。</li>
<li>同じドライブでは、移動の直前に元ファイルをもう一度確認します。</li>
</ul>
<p>次の場合、元ファイルは削除されません:</p>
<ul>
<li>転送中に変化した（状態「ソース変化」）</li>
<li>同名ファイルのためスキップした（状態「競合スキップ」）</li>
<li>転送に失敗した、またはキャンセルされた</li>
<li>処理方法がコピーでテストまたはプレビューのみ</li>
</ul>
<p>ファイルは 1 件ずつ判定されます（10 件のうち 1 件が変化しても、残りの 9 件は止まりません）。元ファイルが無くなっていただけでは、移動に成功したとは数えません。</p>)");
    case 11:
        return watchHelpText(R"(<h2>トラブルシューティング</h2>
<h3>バッチを実行しても反応しない</h3>
<p>このプログラムが起動しているか、バッチの場所と引数、パスが監視元フォルダの中にあるかを確認します。終了通知は候補を登録するだけです。監視元フォルダの外や振り分け先の中のパスは無視されます。プログラムが閉じている間の通知は保存されます。</p>
<h3>録画終了したのに処理されない</h3>
<p>安定時間、録画中の状態、サイズの変化、一時的な拡張子、プロファイルが有効かを確認します。終了イベントが遅れても、フォルダ監視と定期再スキャンがファイルを拾います。</p>
<h3>録画中に処理されそうになる</h3>
<p>開始イベントの設定、安定時間、録画ソフトの一時ファイルを確認します。調べている間は移動モードを止めてください。</p>
<h3>同じファイルが何度も候補になる</h3>
<p>監視元フォルダと振り分け先の重なり、ルール、完了状態、ベースラインを確認します。振り分け先は監視対象から除外されます。</p>
<h3>EDCB のバッチが遅れて実行される</h3>
<p>録画後バッチの実行条件、その版のマージン、予約の間の空き時間を確認します。その間もフォルダ監視は動き続けます。</p>
<h3>元ファイルが残っている</h3>
<p>ソース変化、同名スキップ、確認の失敗、処理方法がプレビューのみまたはコピーでテストのままでないかを確認します。失敗したファイルが削除されることはありません。</p>)");
    default:
        return watchHelpText(R"(<h2>自動振り分け（概要）</h2>
<p>開く場所: <b>ツール &gt; 設定 &gt; 自動処理</b> または <b>ツール &gt; 振り分け &gt; 自動振り分けの状態</b></p>
<p>録画する PC でこのプログラムを起動したままにしておく必要があります。</p>
<ol>
<li>録画が終わる（終了イベント、またはフォルダ監視か定期再スキャン）</li>
<li>サイズと更新日時が安定するまで待つ</li>
<li>保存済みの振り分けルールで振り分け先を決める</li>
<li>プレビュー、コピーでテスト、または移動。元ファイルは移動に成功したファイルだけ削除します。</li>
</ol>
<ul>
<li>ルールエディタで保存していないルールは使いません。</li>
<li>PC 間の同期は含みません。</li>
<li>最初の処理方法は「プレビューのみ」です。</li>
<li>TVRock と EDCB は確認済みのプリセットです。フォルダ監視だけならどの録画ソフトでも使え、外部コマンドを持つ録画ソフトは汎用イベントを送れます。</li>
<li>TVRock・EDCB 用のバッチは Windows で動く録画ソフト向けの文面です。Linux で動く録画ソフトは、外部コマンドからこのプログラムを同じ引数で直接起動します。</li>
<li>イベントは候補を登録するだけで、ファイル操作の命令ではありません。</li>
<li>受け付けるのは監視元フォルダの中のローカルの絶対パスだけで、振り分け先の中のパスは無視します。</li>
<li>設定を適用すると、有効なプロファイルのスキャンがすぐに始まります。</li>
<li>状態ウィンドウの「既存ファイルも対象にしてスキャン」は、確認の後に既存ファイルも対象にします。</li>
</ul>)");
    }
}

QString watchHelpEnglish(int index)
{
    switch (index) {
    case 1:
        return watchHelpText(R"(<h2>First setup</h2>
<ol>
<li>Add a watch profile (<b>Tools &gt; Settings &gt; Automation</b>, "Add").</li>
<li>Set the watch folder, the destination folder and the saved rule sets.</li>
<li>Leave the mode at "Preview only".</li>
<li>Enable the profile and press "Apply" or "OK": a normal scan of the enabled profiles starts at once.</li>
<li>Generate a notification script only when your recorder can run external commands, and choose where to save it yourself.</li>
<li>Check the preview after the stability wait, then test with copy, then switch to move.</li>
</ol>
<p>Do not enable move before the preview and the copy test look right.</p>)");
    case 2:
        return watchHelpText(R"(<h2>Folder watch only</h2>
<p>No external command is needed: the program watches folder changes, re-checks periodically and waits until size and modification time settle (defaults: 300 seconds since the last change, three equal samples 30 seconds apart; zero-byte files are never taken).</p>
<ul>
<li>Choose the preset <b>Folder watch only (no batch needed)</b>; no script is generated.</li>
<li>The end-notification switch may stay off.</li>
<li>Exclude temporary names such as <code>*.tmp</code> and <code>*.partial</code>, and your recorder's in-progress extension.</li>
</ul>)");
    case 3:
        return watchHelpText(R"(<h2>TVRock</h2>
<p>TVRock is a Windows recorder. Generate "TVRock finished" (and "TVRock started" for start notices), save it where you like and register it under TVRock's <b>Settings &gt; Process</b> with the file path macro <code>%1</code>.</p>
<table border="1" cellpadding="4" cellspacing="0">
<tr><th>Command</th><th>When</th><th>Use</th></tr>
<tr><td><code>CE:</code></td><td>after recording ends</td><td>end notice</td></tr>
<tr><td><code>TN:</code></td><td>after a tuner's recording ends</td><td>end notice instead of CE</td></tr>
<tr><td><code>CS:</code></td><td>recording starts</td><td>marks the file as recording</td></tr>
<tr><td><code>ST:</code></td><td>tuner standby</td><td>not used</td></tr>
</table>
<h3>Finish batch (generated)</h3>)")
            + watchHelpScript(WatchBatchTemplate::TvRockFinished)
            + watchHelpText("<h3>Start batch (generated)</h3>")
            + watchHelpScript(WatchBatchTemplate::TvRockStarted)
            + watchHelpText(R"(<p>Register the end script as <code>CE:"C:\Manage\Pelmora_TVRock_CE_finished.bat" "%1"</code>.</p>)");
    case 4:
        return watchHelpText(R"(<h2>EDCB</h2>
<p>Stock EDCB and mirvek builds differ in script names and locations. For stock EDCB set the generated script as the after-recording batch ("録画終了後実行bat"); it must lie where that build looks. Macros: <code>$FilePath$</code> and <code>$Result$</code>. mirvek builds run <code>PostRecEnd</code> and <code>PostRecStart</code> (.bat or .ps1) from their root folder; the ps1 scripts read <code>$env:FilePath</code>, <code>$env:Result</code> and <code>$env:RecMode</code> and send nothing while viewing (RecMode 4). Test with a short reservation and use the copy test before moving.</p>
<h3>After-recording batch (generated)</h3>)")
            + watchHelpScript(WatchBatchTemplate::EdcbRecEnd);
    case 5:
        return watchHelpText(R"(<h2>Other recorders</h2>
<p>With an external command: generate the generic script, choose where to save it and call it from the recorder's end command with the recording's full path as the first argument. A recorder running on Linux starts this program directly with the same arguments:</p>
<pre>pelmora --watch-event finished --source generic --path "/srv/recordings/sample.ts"</pre>
<p>Start: <code>--watch-event started</code>; failure: <code>--watch-event failed</code>; optional <code>--result</code>, <code>--detail</code>, <code>--provider</code>. Recorder-specific macros are not guessed. Without an external command, use folder watch only.</p>
<h3>Generic finish batch (generated)</h3>)")
            + watchHelpScript(WatchBatchTemplate::GenericFinished);
    case 6:
        return watchHelpText(R"(<h2>Saving and registering batches</h2>
<p>You choose where the generator saves the script; the recorder's settings files are never edited.</p>
<table border="1" cellpadding="4" cellspacing="0">
<tr><th>Recorder</th><th>Saving and registration</th></tr>
<tr><td>TVRock</td><td>any folder; register under Settings &gt; Process</td></tr>
<tr><td>Stock EDCB</td><td>where that build looks for the after-recording batch</td></tr>
<tr><td>mirvek builds</td><td><code>PostRecEnd.bat</code> / <code>PostRecStart.bat</code> where the build expects them (confirmed: root folder)</td></tr>
<tr><td>Generic</td><td>call the script (on Linux: this program) from the recorder's external command</td></tr>
<tr><td>Folder watch only</td><td>no script, nothing to save</td></tr>
</table>
<p>No folder is promised to work for every recorder.</p>)");
    case 7:
        return watchHelpText(R"(<h2>Glossary</h2>
<ul>
<li><code>.bat</code>: a Windows batch file</li>
<li><code>.ps1</code>: a PowerShell script</li>
<li><code>--watch-event</code>: started, finished or failed</li>
<li><code>--source</code>: tvrock, edcb or generic</li>
<li><code>--path</code>: the absolute path of the recording</li>
<li><code>%~1</code>: the script's first argument without quotes</li>
<li><code>%~f0</code>: the full path of the running script</li>
<li><code>$FilePath$</code> / <code>$Result$</code>: EDCB macros for the recording's path and result</li>
</ul>)");
    case 8:
        return watchHelpText(R"(<h2>Test before registering</h2>
<ol>
<li>Prepare a small test file and set the profile to "Preview only".</li>
<li>From a terminal, send a finished event with the test file's full path.</li>
<li>Check the candidate in the watch status and wait for stability.</li>
<li>Check the preview result; a preview never deletes the source.</li>
<li>Switching to copy or move runs previewed candidates again.</li>
</ol>)");
    case 9:
        return watchHelpText(R"(<h2>Recording safety</h2>
<p>Files in the recording state are never distributed automatically, and a constant size alone is no proof that a recording has ended. A start notice marks the file as recording; after an end notice or a folder change the file must pass the idle time and repeated equal size and time samples. Zero-byte files are never taken, temporary extensions are excluded, and even the include-existing scan never forces a recording or unstable file to ready.</p>)");
    case 10:
        return watchHelpText(R"(<h2>Move and source deletion</h2>
<p>To another file system the program copies, verifies the copy and then deletes the source; on the same file system it checks the source once more just before moving. The source is kept when it changed during the transfer, a same-name file was skipped, the transfer failed or was cancelled, or the mode is copy test or preview. Every file is judged on its own, and a missing source alone does not count as a successful move.</p>)");
    case 11:
        return watchHelpText(R"(<h2>Troubleshooting</h2>
<h3>The script does nothing</h3>
<p>Check that the program runs, the script's location and arguments, and that the path lies in the watch folder. Notices sent while the program is closed are stored.</p>
<h3>A finished recording is not processed</h3>
<p>Check the stability time, the recording state, size changes, temporary extensions and whether the profile is enabled.</p>
<h3>A file is about to be processed while recording</h3>
<p>Check the start events, the stability time and the recorder's temporary files; stop move mode meanwhile.</p>
<h3>The same file becomes a candidate again and again</h3>
<p>Check overlapping watch and destination folders, the rules and the baseline.</p>
<h3>EDCB runs the batch late</h3>
<p>Check the after-recording conditions and margins; folder watch keeps working meanwhile.</p>
<h3>The source file remains</h3>
<p>Check for source changes, same-name skips, failed verification, and a mode still at preview or copy test.</p>)");
    default:
        return watchHelpText(R"(<h2>Auto Sort (Recording PC)</h2>
<p>Open it from <b>Tools &gt; Settings &gt; Automation</b> or <b>Tools &gt; Sorting &gt; Automatic sorting status</b>. Keep the program running on the recording PC.</p>
<ol>
<li>A recording finishes (end event, folder watch or periodic rescan).</li>
<li>The program waits until size and modification time are stable.</li>
<li>It plans the distribution with the saved sort rules.</li>
<li>It previews, copies as a test, or moves; the source is deleted only for files whose move succeeded.</li>
</ol>
<p>The first mode is "Preview only". Events only register candidates; only local absolute paths inside a watch folder are accepted and paths inside the destination are ignored. The TVRock and EDCB scripts are for recorders running on Windows; a recorder on Linux starts this program directly with the same arguments.</p>)");
    }
}

} // namespace

QList<WatchHelpTopic> watchHelpTopics(bool english)
{
    QList<WatchHelpTopic> topics;
    topics.reserve(12);
    for (int i = 0; i < 12; ++i)
        topics.append({watchHelpTopicTitle(WatchHelpChapter(i), english), watchHelpTopicHtml(WatchHelpChapter(i), english)});
    return topics;
}

QString watchHelpTopicTitle(WatchHelpChapter chapter, bool english)
{
    const WatchHelpTitlePair &pair = kWatchHelpTitles[watchHelpIndex(chapter)];
    return QString::fromUtf8(english ? pair.english : pair.japanese);
}

QString watchHelpTopicHtml(WatchHelpChapter chapter, bool english)
{
    const int index = watchHelpIndex(chapter);
    return english ? watchHelpEnglish(index) : watchHelpJapanese(index);
}

WatchHelpChapter watchHelpChapterForBatchTemplate(int templateId)
{
    switch (templateId) {
    case 0:
    case 1:
    case 7:
        return WatchHelpChapter::TvRock;
    case 2:
    case 3:
    case 4:
    case 8:
    case 9:
        return WatchHelpChapter::Edcb;
    case 5:
        return WatchHelpChapter::OtherRecorders;
    case 6:
        return WatchHelpChapter::FolderWatchOnly;
    default:
        return WatchHelpChapter::SavingBatches;
    }
}

QString watchHelpExampleExePath()
{
    // The hook scripts are Windows texts for recorders running on Windows;
    // the generator writes the running program's real path instead.
    return QStringLiteral("C:\\Path\\To\\Pelmora.exe");
}

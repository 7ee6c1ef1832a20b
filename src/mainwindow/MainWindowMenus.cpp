// The menu bar: "ファイル", "表示", "ツール", "ヘルプ". Entries reuse the command
// actions; the nine View actions are made on the first run and kept; the
// About box. Entries of pending commands show disabled.
#include "mainwindow/MainWindow.h"

#include "app/BuildInfo.h"
#include "mainwindow/AppCommandCatalog.h"
#include "settings/AppShortcutManager.h"
#include "settings/SettingsAccessors.h"
#include "update/UpdateManager.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

QAction *MainWindow::sharedMenuEntry(QMenu *menu, const QString &id, const QString &text,
                                     void (MainWindow::*ownSlot)())
{
    if (QAction *action = AppShortcutManager::instance().actionFor(id)) {
        action->setText(text);
        menu->addAction(action);
        return action;
    }
    if (!ownSlot && !AppCommandCatalog::isPending(id))
        return nullptr;
    QAction *own = menu->addAction(text);
    own->setObjectName(id);
    if (AppCommandCatalog::isPending(id))
        own->setEnabled(false);
    else
        connect(own, &QAction::triggered, this, ownSlot);
    return own;
}

QAction *MainWindow::menuOnlyEntry(QMenu *menu, const QString &pendingId, const QString &text,
                                   void (MainWindow::*slot)())
{
    QAction *action = menu->addAction(text);
    action->setObjectName(pendingId);
    if (AppCommandCatalog::isPending(pendingId) || !slot)
        action->setEnabled(false);
    else
        connect(action, &QAction::triggered, this, slot);
    return action;
}

QAction *MainWindow::ensureViewAction(QAction *&action, const QString &id)
{
    if (action)
        return action;
    action = new QAction(this);
    action->setObjectName(id);
    action->setCheckable(true);
    action->setEnabled(!AppCommandCatalog::isPending(id));
    if (&action == &m_sidebarAction)
        connect(action, &QAction::toggled, this, &MainWindow::onSidebarToggled);
    else if (&action == &m_toolbarAction)
        connect(action, &QAction::toggled, this, &MainWindow::onToolbarVisibilityToggled);
    else if (&action == &m_logAction)
        connect(action, &QAction::triggered, this, &MainWindow::toggleLogPanel);
    else if (&action == &m_detailsAction)
        connect(action, &QAction::triggered, this, &MainWindow::onSwitchToDetails);
    else if (&action == &m_iconsAction)
        connect(action, &QAction::triggered, this, &MainWindow::onSwitchToIcons);
    else if (&action == &m_listAction)
        connect(action, &QAction::triggered, this, &MainWindow::onSwitchToList);
    else if (&action == &m_layoutAutoAction)
        connect(action, &QAction::triggered, this, [this]() { applyPanelLayoutModeChoice(0); });
    else if (&action == &m_layoutSideBySideAction)
        connect(action, &QAction::triggered, this, [this]() { applyPanelLayoutModeChoice(1); });
    else if (&action == &m_layoutStackedAction)
        connect(action, &QAction::triggered, this, [this]() { applyPanelLayoutModeChoice(2); });
    return action;
}

void MainWindow::setupMenus()
{
    QMenuBar *bar = menuBar();

    QMenu *file = bar->addMenu(tr("ファイル"));
    sharedMenuEntry(file, QStringLiteral("archive.compress"), tr("圧縮..."));
    sharedMenuEntry(file, QStringLiteral("archive.extract"), tr("展開..."));
    sharedMenuEntry(file, QStringLiteral("archive.openAssociated"), tr("既定アプリで開く"));
    file->addSeparator();
    menuOnlyEntry(file, QStringLiteral("menu.changeDataDirectory"), tr("データ保存先を変更..."),
                  &MainWindow::onChangeDataDirectory);
    menuOnlyEntry(file, QStringLiteral("menu.openDataDirectory"), tr("データ保存先フォルダを開く"),
                  &MainWindow::onOpenDataDirectory);
    file->addSeparator();
    menuOnlyEntry(file, QStringLiteral("menu.exportSortRules"), tr("振り分け条件を JSON で書き出し..."),
                  &MainWindow::onExportSortRules);
    menuOnlyEntry(file, QStringLiteral("menu.importSortRules"), tr("振り分け条件を JSON から読み込み..."),
                  &MainWindow::onImportSortRules);
    file->addSeparator();
    sharedMenuEntry(file, QStringLiteral("app.quit"), tr("終了"), &MainWindow::quitFromMenu);

    // The View actions are created once and are the same objects after every
    // re-translation; their groups are made anew with the menus.
    QMenu *view = bar->addMenu(tr("表示"));
    view->addAction(ensureViewAction(m_sidebarAction, QStringLiteral("view.sidebar")));
    m_sidebarAction->setText(tr("サイドバーを表示"));
    view->addAction(ensureViewAction(m_toolbarAction, QStringLiteral("view.toolbar")));
    m_toolbarAction->setText(tr("ツールバーを表示"));
    view->addAction(ensureViewAction(m_logAction, QStringLiteral("view.log")));
    m_logAction->setText(tr("ログを表示"));
    view->addSeparator();

    const QList<QActionGroup *> oldGroups = findChildren<QActionGroup *>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(oldGroups);

    QMenu *viewMode = view->addMenu(tr("表示形式"));
    auto *viewGroup = new QActionGroup(this);
    viewGroup->setExclusive(true);
    const struct
    {
        QAction **action;
        const char *id;
        QString text;
    } viewModes[] = {{&m_detailsAction, "view.details", tr("詳細")},
                     {&m_iconsAction, "view.icons", tr("アイコン")},
                     {&m_listAction, "view.list", tr("リスト")}};
    for (const auto &entry : viewModes) {
        QAction *action = ensureViewAction(*entry.action, QString::fromLatin1(entry.id));
        action->setText(entry.text);
        viewGroup->addAction(action);
        viewMode->addAction(action);
    }

    QMenu *arrangement = view->addMenu(tr("パネル配置"));
    auto *layoutGroup = new QActionGroup(this);
    layoutGroup->setExclusive(true);
    const struct
    {
        QAction **action;
        const char *id;
        QString text;
    } layouts[] = {{&m_layoutAutoAction, "view.layoutAuto", tr("自動")},
                   {&m_layoutSideBySideAction, "view.layoutHorizontal", tr("横並び")},
                   {&m_layoutStackedAction, "view.layoutVertical", tr("縦並び")}};
    for (const auto &entry : layouts) {
        QAction *action = ensureViewAction(*entry.action, QString::fromLatin1(entry.id));
        action->setText(entry.text);
        layoutGroup->addAction(action);
        arrangement->addAction(action);
    }
    view->addSeparator();
    menuOnlyEntry(view, QStringLiteral("menu.resetLayout"), tr("レイアウトをリセット"), &MainWindow::resetUiLayout);

    QMenu *tools = bar->addMenu(tr("ツール"));
    sharedMenuEntry(tools, QStringLiteral("tool.search"), tr("検索"));
    sharedMenuEntry(tools, QStringLiteral("tool.clipboard"), tr("クリップボード"));
    sharedMenuEntry(tools, QStringLiteral("tool.transferReservation"), tr("転送予約"));
    sharedMenuEntry(tools, QStringLiteral("network.send"), tr("Pelmoraへ送る..."));
    sharedMenuEntry(tools, QStringLiteral("network.peers"), tr("LAN接続..."));
    sharedMenuEntry(tools, QStringLiteral("network.openPeer"), tr("LANデバイス"));
    QMenu *collection = tools->addMenu(tr("LAN差分回収"));
    sharedMenuEntry(collection, QStringLiteral("network.collection"), tr("状態..."));
    menuOnlyEntry(collection, QStringLiteral("menu.collectionSettings"), tr("設定..."), &MainWindow::openCollectionSettings);
    tools->addSeparator();
    sharedMenuEntry(tools, QStringLiteral("file.batchRename"), tr("一括リネーム"));
    tools->addSeparator();
    QMenu *sort = tools->addMenu(tr("振り分け"));
    sharedMenuEntry(sort, QStringLiteral("sort.ruleSettings"), tr("振り分け条件設定..."));
    sharedMenuEntry(sort, QStringLiteral("sort.dictionarySettings"), tr("サブフォルダ辞書設定..."));
    sort->addSeparator();
    menuOnlyEntry(sort, QStringLiteral("menu.autoSortStatus"), tr("自動振り分けの状態..."),
                  &MainWindow::showWatchStatusWindow);
    menuOnlyEntry(sort, QStringLiteral("menu.autoSortSettings"), tr("自動振り分け設定..."),
                  &MainWindow::onOpenAutomaticProcessingSettings);
    tools->addSeparator();
    sharedMenuEntry(tools, QStringLiteral("app.settings"), tr("設定..."), &MainWindow::onOpenSettingsDialog);

    QMenu *help = bar->addMenu(tr("ヘルプ"));
    sharedMenuEntry(help, QStringLiteral("app.help"), tr("ヘルプガイド..."), &MainWindow::onOpenHelpGuide);
    QAction *check = menuOnlyEntry(help, QStringLiteral("menu.checkForUpdates"), tr("更新を確認"));
    check->setEnabled(true);
    connect(check, &QAction::triggered, this, [this]() { UpdateManager::instance()->checkNow(this); });
    QAction *history = menuOnlyEntry(help, QStringLiteral("menu.releaseHistory"), tr("GitHubで更新履歴を見る"));
    history->setEnabled(true);
    connect(history, &QAction::triggered, this, []() { UpdateManager::instance()->openReleaseHistory(); });
    help->addSeparator();
    menuOnlyEntry(help, QStringLiteral("menu.about"), tr("バージョン情報"), &MainWindow::showAboutBox);

    syncMenuActionStates();
}

QString MainWindow::aboutText()
{
    const bool english = SettingsAccessors::loadLanguage() == QLatin1String("en");
    const auto pick = [english](const char *ja, const char *en) {
        return english ? QString::fromUtf8(en) : QString::fromUtf8(ja);
    };
    const QString exe = QCoreApplication::applicationFilePath().toHtmlEscaped();
    QString html;
    html += QStringLiteral("<h3>Pelmora</h3>");
    html += QStringLiteral("<p>%1<b>%2</b></p>")
                .arg(pick("バージョン ", "Version "), QCoreApplication::applicationVersion().toHtmlEscaped());
    html += QStringLiteral("<p>%1%2</p>").arg(pick("ビルド日時: ", "Build date: "), BuildInfo::buildDate().toHtmlEscaped());
    html += QStringLiteral("<p>%1%2</p>").arg(QStringLiteral("Build ID: "), BuildInfo::buildId().toHtmlEscaped());
    html += QStringLiteral("<p>%1%2</p>").arg(pick("アーキテクチャ: ", "Architecture: "), QStringLiteral("x64"));
    html += QStringLiteral("<p>%1<br>%2</p>").arg(pick("実行ファイル:", "Executable:"), exe);
    html += QStringLiteral("<p>%1</p>")
                .arg(pick("マルチパネル型のファイルマネージャーです。",
                          "A multi-panel file manager."));
    html += QStringLiteral("<ul>");
    const QString bullets[] = {
        pick("複数パネルでのコピー・移動（進捗ウィンドウ・詳細ログ付き）",
             "Multiple panels for copy and move (with progress window and detailed logs)"),
        pick("同一LAN上の Pelmora 間ファイル転送", "LAN transfer between Pelmora PCs on the same network"),
        pick("振り分け条件とサブフォルダ辞書", "Sort rules and subfolder dictionary"),
        pick("検索・重複ファイル検索", "Search & Duplicate file search"),
        pick("一括リネーム", "Batch rename"),
        pick("ショートカット・テーマ・カスタマイズ可能なツールバー", "Shortcut, theme, and customizable toolbar"),
    };
    for (const QString &bullet : bullets)
        html += QStringLiteral("<li>%1</li>").arg(bullet.toHtmlEscaped());
    html += QStringLiteral("</ul>");
    html += QStringLiteral("<p>%1</p>")
                .arg(pick("詳しい使い方は <b>ヘルプ &gt; ヘルプガイド...</b> を参照してください。",
                          "For detailed instructions, open <b>Help &gt; Help Guide...</b>."));
    return html;
}

void MainWindow::quitFromMenu()
{
    close();
}

std::unique_ptr<QMessageBox> MainWindow::createAboutBox(QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setObjectName(QStringLiteral("AboutBox"));
    box->setWindowTitle(tr("Pelmora について"));
    box->setTextFormat(Qt::RichText);
    box->setText(aboutText());
    QPushButton *openFolder = box->addButton(tr("フォルダーを開く"), QMessageBox::ActionRole);
    openFolder->setObjectName(QStringLiteral("AboutOpenFolderButton"));
    // Escape closes the box like OK; with a second button the box would
    // otherwise not know which one Escape means and ignore it.
    box->setEscapeButton(box->addButton(QMessageBox::Ok));
    return box;
}

void MainWindow::showAboutBox()
{
    const std::unique_ptr<QMessageBox> box = createAboutBox(this);
    box->exec();
    const QAbstractButton *clicked = box->clickedButton();
    if (clicked && clicked->objectName() == QLatin1String("AboutOpenFolderButton")) {
        // The folder as a local-file URL: no shell and no command line.
        const QString folder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
}

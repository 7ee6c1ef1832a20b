// The batch rename window: construction, layout, menus, wiring and the
// settings that outlive it (size, sidebar, recent texts).
#include "tools/BatchRenameWindow.h"

#include "app/AppSettingsStore.h"
#include "app/DialogSizeHelper.h"
#include "app/ThemeManager.h"
#include "platform/ShareCallGuard.h"
#include "tools/BatchRenameFileBrowser.h"
#include "tools/BatchRenameFileTable.h"
#include "tools/BatchRenameHistoryService.h"
#include "tools/BatchRenameRuler.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

BatchRenameWindow::BatchRenameWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("BatchRenameWindow"));
    setWindowTitle(tr("BatchRename - Pelmora"));

    m_model = new BatchRenameModel(this);
    m_history = new BatchRenameHistoryService(this);
    m_model->setEditPanelShowExtension(m_history->showExtensionInEditPanel());

    buildUi();

    applyStyle();
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, [this](const QString &) { applyStyle(); });

    reloadHistories();

    connect(m_model, &BatchRenameModel::previewUpdated, this, [this] {
        updateRuler();
        refreshEditText();
        updateEditHighlight();
    });
    connect(m_model, &BatchRenameModel::lanRenameFinished, this, &BatchRenameWindow::onLanRenameFinished);
    connect(m_model, &BatchRenameModel::shareFolderRead, this, &BatchRenameWindow::onShareFolderRead);
    updateRuler();
    refreshEditText();
    updateEditHighlight();
    updateUndoRedoButtons();

    DialogSizeHelper::applyRestoredOrDefault(this, QSize(1380, 920), QSize(720, 520));
}

BatchRenameWindow::BatchRenameWindow(const QStringList &paths, QWidget *parent)
    : BatchRenameWindow(parent)
{
    setInitialFiles(paths);
}

BatchRenameWindow::~BatchRenameWindow() = default;

void BatchRenameWindow::setInitialFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    importPaths(paths, true);
}

void BatchRenameWindow::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildMenuBar(outer);

    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(12, 8, 12, 12);
    inner->setSpacing(10);
    buildWorkspace(inner);
    buildActionRow(inner);
    outer->addLayout(inner, 1);

    wireSignals();
}

void BatchRenameWindow::buildMenuBar(QVBoxLayout *layout)
{
    auto *menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("BrMenuBar"));
    menuBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    menuBar->setMinimumHeight(28);

    QMenu *fileMenu = menuBar->addMenu(tr("ファイル(&F)"));
    QMenu *loadMenu = fileMenu->addMenu(tr("ファイルの読み込み"));
    QAction *replaceAction = loadMenu->addAction(tr("新規読み込み..."));
    QAction *addAction = loadMenu->addAction(tr("追加読み込み..."));
    QAction *clearAction = fileMenu->addAction(tr("一覧をクリア"));
    fileMenu->addSeparator();
    QAction *quitAction = fileMenu->addAction(tr("終了"));
    connect(replaceAction, &QAction::triggered, this, [this] { loadPaths(true); });
    connect(addAction, &QAction::triggered, this, [this] { loadPaths(false); });
    connect(clearAction, &QAction::triggered, this, [this] { clearFileList(); });
    connect(quitAction, &QAction::triggered, this, &QWidget::close);

    QMenu *settingsMenu = menuBar->addMenu(tr("設定(&S)"));
    m_showExtensionAction = settingsMenu->addAction(tr("編集パネルで拡張子を表示"));
    m_showExtensionAction->setCheckable(true);
    m_showExtensionAction->setChecked(m_history->showExtensionInEditPanel());
    m_showSidebarAction = settingsMenu->addAction(tr("サイドバーを表示"));
    m_showSidebarAction->setCheckable(true);
    m_showSidebarAction->setChecked(m_history->showSidebar());
    connect(m_showExtensionAction, &QAction::toggled, this, &BatchRenameWindow::onShowExtensionToggled);
    connect(m_showSidebarAction, &QAction::toggled, this, &BatchRenameWindow::onShowSidebarToggled);

    layout->addWidget(menuBar);
}

void BatchRenameWindow::buildWorkspace(QVBoxLayout *layout)
{
    m_workspaceSplitter = new QSplitter(Qt::Horizontal, this);
    m_workspaceSplitter->setObjectName(QStringLiteral("BrWorkspaceSplitter"));
    m_workspaceSplitter->setChildrenCollapsible(false);

    m_browser = new BatchRenameFileBrowser(m_workspaceSplitter);
    connect(m_browser, &BatchRenameFileBrowser::loadRequested, this, &BatchRenameWindow::importPaths);

    m_mainSplitter = new QSplitter(Qt::Vertical, m_workspaceSplitter);
    m_mainSplitter->setObjectName(QStringLiteral("BrMainSplitter"));
    m_mainSplitter->setChildrenCollapsible(false);

    m_splitter = new QSplitter(Qt::Horizontal, m_mainSplitter);
    m_splitter->setObjectName(QStringLiteral("BrSplitter"));
    m_splitter->setChildrenCollapsible(false);

    auto *sourceGroup = new QGroupBox(tr("元ファイル一覧"), m_splitter);
    auto *sourceLayout = new QVBoxLayout(sourceGroup);
    sourceLayout->setContentsMargins(8, 16, 8, 8);
    sourceLayout->setSpacing(6);
    auto *hint = new QLabel(tr("クリックで選択 / Shift+クリックで範囲 / Ctrl+クリックで追加選択\n"
                               "検索・削除・挿入はここで選んだ行に適用されます。\n"
                               "左のフォルダやファイルをここへドロップすると追加読み込みできます。"),
                            sourceGroup);
    hint->setObjectName(QStringLiteral("BrListHint"));
    hint->setWordWrap(true);
    sourceLayout->addWidget(hint);
    m_fileTable = new BatchRenameFileTable(
        [this](const QStringList &paths, bool replace) { importPaths(paths, replace); }, sourceGroup);
    m_fileTable->setObjectName(QStringLiteral("BrFileTable"));
    m_fileTable->setModel(m_model);
    m_fileTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fileTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_fileTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fileTable->verticalHeader()->setVisible(false);
    m_fileTable->horizontalHeader()->setVisible(false);
    m_fileTable->horizontalHeader()->setStretchLastSection(true);
    sourceLayout->addWidget(m_fileTable, 1);

    auto *editGroup = new QGroupBox(tr("編集パネル"), m_splitter);
    auto *editLayout = new QVBoxLayout(editGroup);
    editLayout->setContentsMargins(8, 16, 8, 8);
    editLayout->setSpacing(6);
    m_editText = new QPlainTextEdit(editGroup);
    m_editText->setObjectName(QStringLiteral("BrEditText"));
    m_editText->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editText->setPlaceholderText(tr("1行=1ファイル (左の一覧と同じ順番)\n"
                                      "名前を直接編集できます (フォーカスを外すと反映されます)。"));
    m_editText->installEventFilter(this);
    editLayout->addWidget(m_editText, 1);

    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({560, 520});

    auto *bottom = new QWidget(m_mainSplitter);
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(8);
    auto *caption = new QLabel(tr("ルーラー (指定位置の削除・挿入時はクリックで位置を指定)"), bottom);
    caption->setObjectName(QStringLiteral("BrSectionLabel"));
    bottomLayout->addWidget(caption);
    auto *scroll = new QScrollArea(bottom);
    scroll->setObjectName(QStringLiteral("BrRulerScroll"));
    scroll->setWidgetResizable(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(88);
    scroll->setMaximumHeight(88);
    m_ruler = new BatchRenameRuler;
    scroll->setWidget(m_ruler);
    m_rulerScroll = scroll;
    scroll->viewport()->installEventFilter(this);
    connect(m_ruler, &BatchRenameRuler::positionClicked, this, &BatchRenameWindow::onRulerPositionClicked);
    bottomLayout->addWidget(scroll);
    buildOpsTabs(bottom, bottomLayout);

    m_mainSplitter->setStretchFactor(0, 3);
    m_mainSplitter->setStretchFactor(1, 1);
    m_mainSplitter->setSizes({520, 220});

    m_workspaceSplitter->setStretchFactor(0, 0);
    m_workspaceSplitter->setStretchFactor(1, 1);
    m_workspaceSplitter->setSizes({260, 1100});
    layout->addWidget(m_workspaceSplitter, 1);

    applySidebarVisible(m_history->showSidebar());
}

void BatchRenameWindow::buildActionRow(QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    m_selectAllButton = new QPushButton(tr("すべて選択"), this);
    m_deselectAllButton = new QPushButton(tr("選択解除"), this);
    m_clearListButton = new QPushButton(tr("一覧をクリア"), this);
    m_undoButton = new QPushButton(tr("戻る"), this);
    m_redoButton = new QPushButton(tr("進む"), this);
    m_executeButton = new QPushButton(tr("リネーム実行"), this);
    m_executeButton->setObjectName(QStringLiteral("BrExecuteButton"));
    // Said only when a share keeps the window waiting longer than a moment,
    // so that a share that answers makes no line come and go.
    m_shareNotice = new QLabel(this);
    m_shareNotice->setObjectName(QStringLiteral("BrShareNotice"));
    m_shareNotice->setWordWrap(true);
    m_shareNotice->hide();
    m_shareNoticeDelay = new QTimer(this);
    m_shareNoticeDelay->setSingleShot(true);
    m_shareNoticeDelay->setInterval(ShareCallGuard::GuiWaitMs);
    connect(m_shareNoticeDelay, &QTimer::timeout, this,
            [this] { m_shareNotice->setVisible(!m_shareNotice->text().isEmpty()); });
    layout->addWidget(m_shareNotice);
    m_undoButton->setEnabled(false);
    m_redoButton->setEnabled(false);
    row->addWidget(m_selectAllButton);
    row->addWidget(m_deselectAllButton);
    row->addWidget(m_clearListButton);
    row->addStretch();
    row->addWidget(m_undoButton);
    row->addWidget(m_redoButton);
    row->addStretch();
    row->addWidget(m_executeButton);
    layout->addLayout(row);
}

void BatchRenameWindow::wireSignals()
{
    connect(m_selectAllButton, &QPushButton::clicked, this, &BatchRenameWindow::onSelectAll);
    connect(m_deselectAllButton, &QPushButton::clicked, this, &BatchRenameWindow::onDeselectAll);
    connect(m_clearListButton, &QPushButton::clicked, this, [this] { clearFileList(); });
    connect(m_undoButton, &QPushButton::clicked, this, &BatchRenameWindow::onUndo);
    connect(m_redoButton, &QPushButton::clicked, this, &BatchRenameWindow::onRedo);
    connect(m_searchButton, &QPushButton::clicked, this, &BatchRenameWindow::onSearch);
    connect(m_deleteButton, &QPushButton::clicked, this, &BatchRenameWindow::onApplyDelete);
    connect(m_insertButton, &QPushButton::clicked, this, &BatchRenameWindow::onApplyInsert);
    connect(m_addFixedButton, &QPushButton::clicked, this, &BatchRenameWindow::onAddFixedPart);
    connect(m_addSequenceButton, &QPushButton::clicked, this, &BatchRenameWindow::onAddSequencePart);
    connect(m_zeroPadBox, &QCheckBox::toggled, m_digitsBox, &QWidget::setEnabled);
    m_digitsBox->setEnabled(m_zeroPadBox->isChecked());
    connect(m_clearPartsButton, &QPushButton::clicked, this, &BatchRenameWindow::onClearParts);
    connect(m_executeButton, &QPushButton::clicked, this, &BatchRenameWindow::onExecuteRename);

    auto *undoShortcut = new QShortcut(QKeySequence::Undo, this);
    undoShortcut->setContext(Qt::WindowShortcut);
    connect(undoShortcut, &QShortcut::activated, this, &BatchRenameWindow::onUndo);
    auto *redoShortcut = new QShortcut(QKeySequence::Redo, this);
    redoShortcut->setContext(Qt::WindowShortcut);
    connect(redoShortcut, &QShortcut::activated, this, &BatchRenameWindow::onRedo);

    connect(m_fileTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BatchRenameWindow::onFileTableSelectionChanged);
    connect(m_deleteModeBox, &QComboBox::currentIndexChanged, this, &BatchRenameWindow::onEditingControlsChanged);
    connect(m_insertModeBox, &QComboBox::currentIndexChanged, this, &BatchRenameWindow::onEditingControlsChanged);
    connect(m_deleteCountBox, &QSpinBox::valueChanged, this, &BatchRenameWindow::onEditingControlsChanged);
    connect(m_deletePositionBox, &QSpinBox::valueChanged, this, &BatchRenameWindow::onEditingControlsChanged);
    connect(m_insertPositionBox, &QSpinBox::valueChanged, this, &BatchRenameWindow::onEditingControlsChanged);
}

void BatchRenameWindow::applyStyle()
{
    ThemeManager::instance()->applyWidgetStyleSheet(this, QStringLiteral("batch_rename"));
}

void BatchRenameWindow::reloadHistories()
{
    const auto reload = [](QComboBox *box, const QStringList &items) {
        if (!box)
            return;
        const QString current = box->currentText();
        const bool wasBlocked = box->blockSignals(true);
        box->clear();
        box->addItems(items);
        box->setCurrentText(current);
        box->blockSignals(wasBlocked);
    };
    reload(m_searchBox, m_history->searchTerms());
    reload(m_fixedTextBox, m_history->insertTexts());
}

void BatchRenameWindow::applySidebarVisible(bool visible)
{
    m_browser->setVisible(visible);
    if (visible) {
        const QList<int> sizes = m_workspaceSplitter->sizes();
        if (sizes.size() >= 2 && sizes.at(0) < 40)
            m_workspaceSplitter->setSizes({260, qMax(400, sizes.at(1))});
    }
    m_workspaceSplitter->refresh();
}

void BatchRenameWindow::onShowSidebarToggled(bool visible)
{
    m_history->setShowSidebar(visible);
    applySidebarVisible(visible);
}

void BatchRenameWindow::closeEvent(QCloseEvent *event)
{
    AppSettingsStore::setValue(QStringLiteral("windowSize/BatchRenameWindow"), size());
    AppSettingsStore::save();
    QWidget::closeEvent(event);
}

#include "search/SearchPanel.h"

#include "app/FlowLayout.h"
#include "app/IconLocation.h"
#include "app/SafeFileDialog.h"
#include "app/ThemeManager.h"
#include "platform/NativePath.h"
#include "search/ClockTimeEdit.h"
#include "search/SearchLocationsListWidget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {
struct SearchPanelPreset
{
    const char *caption;
    const char *extensions;
};

const SearchPanelPreset kSearchPanelPresets[] = {
    {QT_TRANSLATE_NOOP("SearchPanel", "動画"), "mp4 mkv avi mov ts m2ts wmv flv"},
    {QT_TRANSLATE_NOOP("SearchPanel", "画像"), "jpg jpeg png gif webp bmp tiff heic"},
    {QT_TRANSLATE_NOOP("SearchPanel", "文書"), "txt pdf docx xlsx pptx csv md rtf"},
    {QT_TRANSLATE_NOOP("SearchPanel", "音声"), "mp3 wav flac aac m4a ogg wma"},
    {QT_TRANSLATE_NOOP("SearchPanel", "圧縮"), "zip rar 7z tar gz bz2"},
    {QT_TRANSLATE_NOOP("SearchPanel", "実行"), "exe msi bat cmd ps1 sh"},
    {QT_TRANSLATE_NOOP("SearchPanel", "その他"), "json xml ini log cfg yml yaml"},
};

const char kSearchPanelReturnStyle[] =
    "QPushButton#SearchDockReturnButton{border:none;background:transparent;padding:2px;border-radius:4px;} "
    "QPushButton#SearchDockReturnButton:hover{background:rgba(127,127,127,0.18);} "
    "QPushButton#SearchDockReturnButton:pressed{background:rgba(127,127,127,0.28);}";
} // namespace

SearchPanel::SearchPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SearchPanel"));
    buildUi();
    ThemeManager::instance()->applyWidgetStyleSheet(this, QStringLiteral("search_panel"));
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, [this] {
        ThemeManager::instance()->applyWidgetStyleSheet(this, QStringLiteral("search_panel"));
        updateDockReturnButtonIcon();
    });
    updateDockReturnButtonIcon();
    updateDateControlsEnabled();
    refreshExtensionChips();
}

void SearchPanel::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("SearchHeading"));
    m_heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_heading);

    m_returnButton = new QPushButton(this);
    m_returnButton->setObjectName(QStringLiteral("SearchDockReturnButton"));
    m_returnButton->hide();
    layout->addWidget(m_returnButton, 0, Qt::AlignHCenter);
    connect(m_returnButton, &QPushButton::clicked, this, &SearchPanel::dockToMainWindowRequested);

    auto *modeRow = new QHBoxLayout;
    modeRow->setSpacing(6);
    m_searchModeButton = new QPushButton(this);
    m_duplicateModeButton = new QPushButton(this);
    auto *modeGroup = new QButtonGroup(this);
    modeGroup->setExclusive(true);
    for (QPushButton *button : {m_searchModeButton, m_duplicateModeButton}) {
        button->setObjectName(QStringLiteral("ModeButton"));
        button->setCheckable(true);
        modeGroup->addButton(button);
        modeRow->addWidget(button, 1);
    }
    m_searchModeButton->setChecked(true);
    layout->addLayout(modeRow);
    connect(m_duplicateModeButton, &QPushButton::toggled, this, &SearchPanel::setDuplicateMode);

    // Criteria.
    m_criteriaBox = new QGroupBox(this);
    m_criteriaBox->setObjectName(QStringLiteral("SearchCriteriaBox"));
    auto *grid = new QGridLayout(m_criteriaBox);
    grid->setContentsMargins(10, 14, 10, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);

    m_textLabel = new QLabel(m_criteriaBox);
    m_textEdit = new QLineEdit(m_criteriaBox);
    m_textEdit->setObjectName(QStringLiteral("SearchTextEdit"));
    grid->addWidget(m_textLabel, 0, 0);
    grid->addWidget(m_textEdit, 0, 1, 1, 3);

    m_extLabel = new QLabel(m_criteriaBox);
    auto *extRow = new QHBoxLayout;
    extRow->setSpacing(6);
    m_extEdit = new QLineEdit(m_criteriaBox);
    m_extEdit->setObjectName(QStringLiteral("SearchExtensionEdit"));
    m_addExtButton = new QPushButton(QStringLiteral("＋"), m_criteriaBox);
    m_addExtButton->setObjectName(QStringLiteral("AddExtButton"));
    m_addExtButton->setFixedWidth(34);
    extRow->addWidget(m_extEdit, 1);
    extRow->addWidget(m_addExtButton);
    grid->addWidget(m_extLabel, 1, 0);
    grid->addLayout(extRow, 1, 1, 1, 3);

    m_extListLabel = new QLabel(m_criteriaBox);
    m_chipArea = new QWidget(m_criteriaBox);
    m_chipArea->setObjectName(QStringLiteral("ExtensionChips"));
    m_chipArea->setMinimumHeight(56);
    m_chipLayout = new FlowLayout(m_chipArea, 4, 6, 6);
    grid->addWidget(m_extListLabel, 2, 0, Qt::AlignTop);
    grid->addWidget(m_chipArea, 2, 1, 1, 3);

    m_presetLabel = new QLabel(m_criteriaBox);
    // The presets wrap in a narrow dock instead of pushing the panel wider.
    auto *presetArea = new QWidget(m_criteriaBox);
    presetArea->setObjectName(QStringLiteral("SearchPresetRow"));
    auto *presetFlow = new FlowLayout(presetArea, 0, 6, 6);
    for (const SearchPanelPreset &preset : kSearchPanelPresets) {
        auto *button = new QPushButton(presetArea);
        button->setObjectName(QStringLiteral("PresetButton"));
        const QStringList list = QString::fromLatin1(preset.extensions).split(QLatin1Char(' '));
        connect(button, &QPushButton::clicked, this, [this, list] { addExtensions(list); });
        presetFlow->addWidget(button);
        m_presetButtons.append(button);
    }
    grid->addWidget(m_presetLabel, 3, 0, Qt::AlignTop);
    grid->addWidget(presetArea, 3, 1, 1, 3);

    m_dateFilter = new QCheckBox(m_criteriaBox);
    m_dateFilter->setObjectName(QStringLiteral("SearchDateFilter"));
    grid->addWidget(m_dateFilter, 4, 0, 1, 4);

    auto *dateRow = new QHBoxLayout;
    dateRow->setSpacing(6);
    m_dateFromLabel = new QLabel(m_criteriaBox);
    m_dateToLabel = new QLabel(m_criteriaBox);
    m_dateFrom = new QDateEdit(m_criteriaBox);
    m_dateTo = new QDateEdit(m_criteriaBox);
    for (QDateEdit *edit : {m_dateFrom, m_dateTo}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    }
    m_dateFrom->setObjectName(QStringLiteral("SearchDateFrom"));
    m_dateTo->setObjectName(QStringLiteral("SearchDateTo"));
    m_dateFrom->setDate(QDate::currentDate().addMonths(-1));
    m_dateTo->setDate(QDate::currentDate());
    dateRow->addWidget(m_dateFromLabel);
    dateRow->addWidget(m_dateFrom, 1);
    dateRow->addWidget(m_dateToLabel);
    dateRow->addWidget(m_dateTo, 1);
    grid->addLayout(dateRow, 5, 0, 1, 4);

    m_timeRangeLabel = new QLabel(m_criteriaBox);
    m_timeRange = new QComboBox(m_criteriaBox);
    m_timeRange->setObjectName(QStringLiteral("SearchTimeRange"));
    for (int i = 0; i < 4; ++i)
        m_timeRange->addItem(QString());
    grid->addWidget(m_timeRangeLabel, 6, 0);
    grid->addWidget(m_timeRange, 6, 1, 1, 3);

    auto *timeRow = new QHBoxLayout;
    timeRow->setSpacing(6);
    m_timeFromLabel = new QLabel(m_criteriaBox);
    m_timeToLabel = new QLabel(m_criteriaBox);
    m_timeFrom = new ClockTimeEdit(m_criteriaBox);
    m_timeFrom->setObjectName(QStringLiteral("SearchTimeFrom"));
    m_timeTo = new ClockTimeEdit(m_criteriaBox);
    m_timeTo->setObjectName(QStringLiteral("SearchTimeTo"));
    m_timeFrom->setTime(QTime(0, 0));
    m_timeTo->setTime(QTime(23, 59));
    timeRow->addWidget(m_timeFromLabel);
    timeRow->addWidget(m_timeFrom, 1);
    timeRow->addWidget(m_timeToLabel);
    timeRow->addWidget(m_timeTo, 1);
    grid->addLayout(timeRow, 7, 0, 1, 4);

    m_depthLabel = new QLabel(m_criteriaBox);
    m_depth = new QComboBox(m_criteriaBox);
    m_depth->setObjectName(QStringLiteral("SearchDepth"));
    for (int depth : {0, 1, 2, 3, -1})
        m_depth->addItem(QString(), depth);
    m_depth->setCurrentIndex(m_depth->count() - 1);
    grid->addWidget(m_depthLabel, 8, 0);
    grid->addWidget(m_depth, 8, 1, 1, 3);

    m_includeFolders = new QCheckBox(m_criteriaBox);
    m_includeFolders->setObjectName(QStringLiteral("SearchIncludeFolders"));
    grid->addWidget(m_includeFolders, 9, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    layout->addWidget(m_criteriaBox);

    // Duplicate mode.
    m_duplicateBox = new QGroupBox(this);
    m_duplicateBox->setObjectName(QStringLiteral("DuplicateSearchCriteriaBox"));
    auto *dupLayout = new QVBoxLayout(m_duplicateBox);
    dupLayout->setContentsMargins(10, 14, 10, 10);
    dupLayout->setSpacing(8);
    m_duplicateTargetLabel = new QLabel(m_duplicateBox);
    dupLayout->addWidget(m_duplicateTargetLabel);
    auto *dupRow = new QHBoxLayout;
    m_duplicateFiles = new QRadioButton(m_duplicateBox);
    m_duplicateFolders = new QRadioButton(m_duplicateBox);
    m_duplicateFolders->setObjectName(QStringLiteral("DuplicateFoldersRadio"));
    auto *dupGroup = new QButtonGroup(this);
    dupGroup->setExclusive(true);
    dupGroup->addButton(m_duplicateFiles);
    dupGroup->addButton(m_duplicateFolders);
    m_duplicateFiles->setChecked(true);
    dupRow->addWidget(m_duplicateFiles);
    dupRow->addWidget(m_duplicateFolders);
    dupRow->addStretch();
    dupLayout->addLayout(dupRow);
    dupLayout->addStretch();
    m_duplicateBox->hide();
    layout->addWidget(m_duplicateBox);

    // Locations.
    m_locationsBox = new QGroupBox(this);
    m_locationsBox->setObjectName(QStringLiteral("SearchLocationsBox"));
    auto *locLayout = new QVBoxLayout(m_locationsBox);
    locLayout->setContentsMargins(10, 14, 10, 10);
    locLayout->setSpacing(6);
    m_locations = new SearchLocationsListWidget(m_locationsBox);
    m_locations->pathsDroppedHandler = [this](const QStringList &folders) {
        addSearchRootPaths(folders);
        setStatusMessage(tr("検索場所を %1 件追加しました。").arg(folders.size()));
    };
    locLayout->addWidget(m_locations);
    auto *locButtons = new QHBoxLayout;
    locButtons->setSpacing(6);
    m_addLocationButton = new QPushButton(m_locationsBox);
    m_removeLocationButton = new QPushButton(m_locationsBox);
    m_removeLocationButton->setObjectName(QStringLiteral("DangerButton"));
    m_clearLocationsButton = new QPushButton(m_locationsBox);
    m_clearLocationsButton->setObjectName(QStringLiteral("DangerButton"));
    locButtons->addWidget(m_addLocationButton);
    locButtons->addWidget(m_removeLocationButton);
    locButtons->addWidget(m_clearLocationsButton);
    locButtons->addStretch();
    locLayout->addLayout(locButtons);
    layout->addWidget(m_locationsBox);

    layout->addStretch(1);

    m_resultPositionRow = new QWidget(this);
    auto *posLayout = new QHBoxLayout(m_resultPositionRow);
    posLayout->setContentsMargins(0, 0, 0, 0);
    posLayout->setSpacing(8);
    m_resultPositionLabel = new QLabel(m_resultPositionRow);
    m_resultBelow = new QRadioButton(m_resultPositionRow);
    m_resultBeside = new QRadioButton(m_resultPositionRow);
    auto *posGroup = new QButtonGroup(this);
    posGroup->setExclusive(true);
    posGroup->addButton(m_resultBelow);
    posGroup->addButton(m_resultBeside);
    m_resultBelow->setChecked(true);
    posLayout->addWidget(m_resultPositionLabel);
    posLayout->addWidget(m_resultBelow);
    posLayout->addWidget(m_resultBeside);
    posLayout->addStretch();
    layout->addWidget(m_resultPositionRow);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(6);
    m_startButton = new QPushButton(this);
    m_startButton->setObjectName(QStringLiteral("StartButton"));
    m_stopButton = new QPushButton(this);
    m_stopButton->setObjectName(QStringLiteral("DangerButton"));
    m_stopButton->setEnabled(false);
    m_clearButton = new QPushButton(this);
    buttonRow->addWidget(m_startButton, 1);
    buttonRow->addWidget(m_stopButton);
    buttonRow->addWidget(m_clearButton);
    layout->addLayout(buttonRow);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("SearchProgress"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    layout->addWidget(m_progress);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("SearchStatusLabel"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    connect(m_dateFilter, &QCheckBox::toggled, this, &SearchPanel::updateDateControlsEnabled);
    connect(m_timeRange, &QComboBox::currentIndexChanged, this, &SearchPanel::updateDateControlsEnabled);
    connect(m_dateFrom, &QDateEdit::dateChanged, this, &SearchPanel::validateDateRange);
    connect(m_dateTo, &QDateEdit::dateChanged, this, [this] {
        if (m_dateFrom->date() > m_dateTo->date())
            m_dateFrom->setDate(m_dateTo->date());
    });
    connect(m_duplicateFiles, &QRadioButton::toggled, this, [this] {
        if (m_duplicateMode)
            updateModeUi();
    });
    connect(m_resultBeside, &QRadioButton::toggled, this, &SearchPanel::resultLayoutBesideRequested);
    connect(m_addExtButton, &QPushButton::clicked, this, &SearchPanel::addExtensionFromInput);
    connect(m_extEdit, &QLineEdit::returnPressed, this, &SearchPanel::addExtensionFromInput);
    connect(m_addLocationButton, &QPushButton::clicked, this, &SearchPanel::onAddLocation);
    connect(m_removeLocationButton, &QPushButton::clicked, this, &SearchPanel::onRemoveSelectedLocation);
    connect(m_clearLocationsButton, &QPushButton::clicked, this, &SearchPanel::onClearLocations);
    connect(m_startButton, &QPushButton::clicked, this, &SearchPanel::onStartSearch);
    connect(m_stopButton, &QPushButton::clicked, this, &SearchPanel::onStopSearch);
    connect(m_clearButton, &QPushButton::clicked, this, &SearchPanel::onClearCriteria);
    connect(m_textEdit, &QLineEdit::returnPressed, this, &SearchPanel::onStartSearch);

    retranslateUi();
    m_status->setText(tr("待機中"));
}

void SearchPanel::retranslateUi()
{
    m_heading->setText(tr("検索"));
    m_searchModeButton->setText(tr("検索"));
    m_duplicateModeButton->setText(tr("重複検索"));
    m_criteriaBox->setTitle(tr("検索条件"));
    m_textLabel->setText(tr("テキスト"));
    m_textEdit->setPlaceholderText(tr("ファイル名に含まれる文字"));
    m_extLabel->setText(tr("拡張子"));
    m_extEdit->setPlaceholderText(tr("例: mp4, mkv, txt （Enter / ＋ で追加）"));
    m_extListLabel->setText(tr("拡張子\n一覧"));
    m_presetLabel->setText(tr("プリセット"));
    for (int i = 0; i < m_presetButtons.size(); ++i)
        m_presetButtons.at(i)->setText(tr(kSearchPanelPresets[i].caption));
    m_dateFilter->setText(tr("更新日で絞り込む"));
    m_dateFromLabel->setText(tr("開始日"));
    m_dateToLabel->setText(tr("終了日"));
    m_timeRangeLabel->setText(tr("時間帯"));
    const QStringList ranges = {tr("終日"), tr("午前"), tr("午後"), tr("時刻指定")};
    for (int i = 0; i < ranges.size(); ++i)
        m_timeRange->setItemText(i, ranges.at(i));
    m_timeFromLabel->setText(tr("開始時刻"));
    m_timeToLabel->setText(tr("終了時刻"));
    m_depthLabel->setText(tr("検索階層"));
    const QStringList depths = {tr("現在のフォルダのみ"), tr("1階層下まで"), tr("2階層下まで"), tr("3階層下まで"),
                                tr("すべて (無制限)")};
    for (int i = 0; i < depths.size(); ++i)
        m_depth->setItemText(i, depths.at(i));
    m_includeFolders->setText(tr("フォルダも検索結果に含める"));
    m_includeFolders->setToolTip(tr("チェックすると、条件に一致するフォルダ名も検索結果に表示します。\n"
                                    "拡張子の指定はフォルダには適用されません。"));
    m_duplicateBox->setTitle(tr("重複検索条件"));
    m_duplicateTargetLabel->setText(tr("検索対象"));
    m_duplicateFiles->setText(tr("ファイル"));
    m_duplicateFolders->setText(tr("フォルダ"));
    m_locationsBox->setTitle(tr("検索場所"));
    m_locations->setToolTip(tr("ファイルパネルからフォルダやドライブをドラッグして追加できます。"));
    m_addLocationButton->setText(tr("場所追加"));
    m_removeLocationButton->setText(tr("選択削除"));
    m_clearLocationsButton->setText(tr("全削除"));
    m_resultPositionLabel->setText(tr("検索結果の位置:"));
    m_resultBelow->setText(tr("下"));
    m_resultBeside->setText(tr("横"));
    m_startButton->setText(m_duplicateMode ? tr("重複検索を開始") : tr("検索開始"));
    m_stopButton->setText(tr("停止"));
    m_clearButton->setText(tr("条件クリア"));
    m_returnButton->setToolTip(tr("メインウィンドウに戻す"));
    if (m_statusIdle)
        m_status->setText(tr("待機中"));
    refreshExtensionChips();
}

void SearchPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

void SearchPanel::setSearchRunning(bool running)
{
    m_running = running;
    for (QWidget *w : std::initializer_list<QWidget *>{m_startButton, m_clearButton, m_addLocationButton,
                                                       m_removeLocationButton, m_clearLocationsButton,
                                                       m_searchModeButton, m_duplicateModeButton, m_duplicateFiles,
                                                       m_duplicateFolders})
        w->setEnabled(!running);
    m_stopButton->setEnabled(running);
    if (running) {
        m_progress->setRange(0, 0);
    } else {
        m_progress->setRange(0, 1);
        m_progress->setValue(1);
    }
}

void SearchPanel::setStatusMessage(const QString &text)
{
    m_status->setText(text);
    // The idle text follows a language switch; a report stays as written.
    m_statusIdle = text == tr("待機中");
}

QString SearchPanel::statusMessage() const
{
    return m_status->text();
}

void SearchPanel::setDockReturnButtonVisible(bool visible)
{
    m_returnButton->setVisible(visible);
}

void SearchPanel::setSearchText(const QString &text)
{
    m_textEdit->setText(text);
}

void SearchPanel::clearSearchRoots()
{
    m_locations->clear();
}

void SearchPanel::addSearchRootPath(const QString &path)
{
    addSearchRootPaths({path});
}

void SearchPanel::addSearchRootPaths(const QStringList &paths)
{
    if (!m_locations)
        return;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        // Windows drive letters ("C:") have no meaning here: a path is kept
        // as it is, cleaned.
        const QString cleaned = QDir::cleanPath(path);
        bool listed = false;
        for (int i = 0; i < m_locations->count() && !listed; ++i)
            listed = m_locations->item(i)->data(Qt::UserRole + 1).toString() == cleaned;
        if (listed)
            continue;
        const QString native = QDir::toNativeSeparators(cleaned);
        auto *item = new QListWidgetItem(NativePath::displayText(native), m_locations);
        item->setData(Qt::UserRole + 1, cleaned);
        item->setToolTip(NativePath::displayText(native));
    }
}

QStringList SearchPanel::searchRoots() const
{
    QStringList roots;
    for (int i = 0; i < m_locations->count(); ++i) {
        const QString root = m_locations->item(i)->data(Qt::UserRole + 1).toString();
        if (!root.isEmpty())
            roots.append(root);
    }
    return roots;
}

void SearchPanel::focusSearchText()
{
    m_textEdit->setFocus(Qt::OtherFocusReason);
    m_textEdit->selectAll();
}

QString SearchPanel::normalizeExtensionForDisplay(const QString &extension)
{
    QString text = extension.trimmed().toLower();
    while (text.startsWith(QLatin1Char('.')))
        text.remove(0, 1);
    return text;
}

QString SearchPanel::normalizeExtensionForSearch(const QString &extension)
{
    const QString display = normalizeExtensionForDisplay(extension);
    return display.isEmpty() ? QString() : QLatin1Char('.') + display;
}

void SearchPanel::addExtensions(const QStringList &extensions)
{
    bool changed = false;
    for (const QString &entry : extensions) {
        const QString display = normalizeExtensionForDisplay(entry);
        if (display.isEmpty() || m_extensions.contains(display))
            continue;
        m_extensions.append(display);
        changed = true;
    }
    if (changed)
        refreshExtensionChips();
}

void SearchPanel::addExtensionFromInput()
{
    const QString text = m_extEdit->text().trimmed();
    if (text.isEmpty())
        return;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    addExtensions(text.split(separators, Qt::SkipEmptyParts));
    m_extEdit->clear();
}

void SearchPanel::refreshExtensionChips()
{
    if (!m_chipLayout)
        return;
    // A chip may be the one whose click is being handled: it goes later.
    while (QLayoutItem *item = m_chipLayout->takeAt(0)) {
        if (QWidget *chip = item->widget()) {
            chip->hide();
            chip->deleteLater();
        }
        delete item;
    }
    for (const QString &extension : std::as_const(m_extensions)) {
        auto *chip = new QPushButton(QStringLiteral("%1  ✕").arg(extension), m_chipArea);
        chip->setObjectName(QStringLiteral("ChipButton"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setToolTip(tr("クリックで削除: %1").arg(extension));
        connect(chip, &QPushButton::clicked, this, [this, extension] { removeExtension(extension); });
        m_chipLayout->addWidget(chip);
        chip->show();
    }
    m_chipArea->updateGeometry();
}

void SearchPanel::removeExtension(const QString &extension)
{
    m_extensions.removeAll(extension);
    refreshExtensionChips();
}

void SearchPanel::setDuplicateMode(bool duplicate)
{
    m_duplicateMode = duplicate;
    updateModeUi();
}

void SearchPanel::updateModeUi()
{
    m_criteriaBox->setVisible(!m_duplicateMode);
    m_duplicateBox->setVisible(m_duplicateMode);
    m_resultPositionRow->setVisible(!m_duplicateMode);
    m_startButton->setText(m_duplicateMode ? tr("重複検索を開始") : tr("検索開始"));
    if (m_running)
        return;
    if (m_duplicateMode)
        setStatusMessage(tr("重複検索モード: %1 の重複を検索します。")
                             .arg(m_duplicateFolders->isChecked() ? tr("フォルダ") : tr("ファイル")));
    else
        setStatusMessage(tr("待機中"));
}

void SearchPanel::updateDateControlsEnabled()
{
    const bool dates = m_dateFilter->isChecked();
    const bool times = dates && m_timeRange->currentIndex() == 3;
    for (QWidget *w : std::initializer_list<QWidget *>{m_dateFrom, m_dateTo, m_timeRange})
        w->setEnabled(dates);
    for (QWidget *w : std::initializer_list<QWidget *>{m_timeFrom, m_timeTo, m_timeFromLabel, m_timeToLabel})
        w->setEnabled(times);
}

void SearchPanel::validateDateRange()
{
    if (m_dateTo->date() < m_dateFrom->date())
        m_dateTo->setDate(m_dateFrom->date());
}

SearchCriteria SearchPanel::collectCriteria() const
{
    SearchCriteria criteria;
    criteria.text = m_textEdit->text().trimmed();
    for (const QString &extension : m_extensions) {
        const QString search = normalizeExtensionForSearch(extension);
        if (!search.isEmpty() && !criteria.extensions.contains(search))
            criteria.extensions.append(search);
    }
    criteria.useDateFilter = m_dateFilter->isChecked();
    if (criteria.useDateFilter) {
        criteria.dateFrom = m_dateFrom->date();
        criteria.dateTo = m_dateTo->date();
        switch (m_timeRange->currentIndex()) {
        case 1:
            criteria.timeFrom = QTime(0, 0, 0, 0);
            criteria.timeTo = QTime(11, 59, 59, 999);
            break;
        case 2:
            criteria.timeFrom = QTime(12, 0, 0, 0);
            criteria.timeTo = QTime(23, 59, 59, 999);
            break;
        case 3:
            criteria.timeFrom = m_timeFrom->time();
            criteria.timeTo = m_timeTo->time();
            break;
        default:
            criteria.timeFrom = QTime(0, 0, 0, 0);
            criteria.timeTo = QTime(23, 59, 59, 999);
            break;
        }
    }
    criteria.roots = searchRoots();
    if (m_duplicateMode) {
        criteria.maxDepth = -1;
        criteria.text.clear();
        criteria.extensions.clear();
        criteria.useDateFilter = false;
        criteria.includeFolders = false;
    } else {
        criteria.maxDepth = m_depth->currentData(Qt::UserRole).toInt();
        criteria.includeFolders = m_includeFolders->isChecked();
    }
    return criteria;
}

void SearchPanel::onStartSearch()
{
    if (m_running)
        return;
    if (!m_duplicateMode && !m_extEdit->text().trimmed().isEmpty())
        addExtensionFromInput();
    const SearchCriteria criteria = collectCriteria();
    if (criteria.roots.isEmpty()) {
        setStatusMessage(tr("検索場所を 1 つ以上追加してください。"));
        return;
    }
    if (!m_duplicateMode) {
        emit searchStartRequested(criteria);
        return;
    }
    if (m_duplicateFolders->isChecked()) {
        emit folderMergeRequested(criteria);
        setStatusMessage(tr("フォルダ重複検索を開始します。"));
    } else {
        emit duplicateSearchRequested(criteria);
        setStatusMessage(tr("ファイル重複検索ウィンドウを開きました。"));
    }
}

void SearchPanel::onStopSearch()
{
    if (!m_running)
        return;
    emit searchStopRequested();
    setStatusMessage(tr("停止しています..."));
}

void SearchPanel::onClearCriteria()
{
    m_textEdit->clear();
    m_extEdit->clear();
    m_extensions.clear();
    refreshExtensionChips();
    m_dateFilter->setChecked(false);
    m_dateFrom->setDate(QDate::currentDate().addMonths(-1));
    m_dateTo->setDate(QDate::currentDate());
    m_timeRange->setCurrentIndex(0);
    m_timeFrom->setTime(QTime(0, 0));
    m_timeTo->setTime(QTime(23, 59));
    m_depth->setCurrentIndex(m_depth->count() - 1);
    m_includeFolders->setChecked(false);
    setStatusMessage(tr("待機中"));
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
}

void SearchPanel::onAddLocation()
{
    const QString folder = SafeFileDialog::getExistingDirectory(this, tr("検索場所を追加"), QDir::homePath(),
                                                                QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        addSearchRootPath(folder);
}

void SearchPanel::onRemoveSelectedLocation()
{
    qDeleteAll(m_locations->selectedItems());
}

void SearchPanel::onClearLocations()
{
    m_locations->clear();
}

void SearchPanel::updateDockReturnButtonIcon()
{
    if (!m_returnButton)
        return;
    const QIcon fallback = style()->standardIcon(QStyle::SP_TitleBarNormalButton);
    m_returnButton->setIcon(
        ThemeManager::instance()->themedIcon(IconLocation::AuxiliaryPanel, QStringLiteral("dock_return"), fallback));
    m_returnButton->setIconSize(QSize(32, 32));
    m_returnButton->setFixedSize(40, 40);
    m_returnButton->setText(QString());
    m_returnButton->setToolTip(tr("メインウィンドウに戻す"));
    m_returnButton->setFlat(true);
    m_returnButton->setStyleSheet(QString::fromLatin1(kSearchPanelReturnStyle));
}

void SearchPanel::applyFilePanelLikeStyle()
{
    ThemeManager::instance()->applyWidgetStyleSheet(this, QStringLiteral("search_panel"));
}

void SearchPanel::animateSearchStart()
{
}

void SearchPanel::animateSearchFinished(int, bool)
{
}

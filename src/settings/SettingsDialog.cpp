#include "settings/SettingsDialog.h"

#include "app/ApplicationBusyTest.h"
#include "app/ApplicationRestart.h"
#include "app/DialogSizeHelper.h"
#include "app/IconSizeSettings.h"
#include "app/OpenWindowRetranslator.h"
#include "archive/ArchiveSettingsWidget.h"
#include "cloud/CloudStorageSettingsWidget.h"
#include "collection/CollectionSettingsWidget.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/NetworkSettingsWidget.h"
#include "settings/ConstrainedScrollArea.h"
#include "settings/SettingsSaveSequence.h"
#include "settings/ShortcutSettingsWidget.h"
#include "settings/pages/AppearanceSettingsPage.h"
#include "settings/pages/DisplaySettingsPage.h"
#include "settings/pages/FileOperationSettingsPage.h"
#include "settings/pages/GeneralSettingsPage.h"
#include "settings/pages/MarqueeSettingsSection.h"
#include "settings/pages/PanelSettingsPage.h"
#include "settings/pages/TransferSettingsPage.h"
#include "update/UpdateManager.h"
#include "update/UpdateSettingsWidget.h"
#include "watch/WatchSettingsWidget.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

namespace {
const char *const kCategories[] = {
    QT_TRANSLATE_NOOP("SettingsDialog", "一般"),
    QT_TRANSLATE_NOOP("SettingsDialog", "外観"),
    QT_TRANSLATE_NOOP("SettingsDialog", "パネル"),
    QT_TRANSLATE_NOOP("SettingsDialog", "表示"),
    QT_TRANSLATE_NOOP("SettingsDialog", "ファイル操作"),
    QT_TRANSLATE_NOOP("SettingsDialog", "クラウドストレージ"),
    QT_TRANSLATE_NOOP("SettingsDialog", "転送"),
    QT_TRANSLATE_NOOP("SettingsDialog", "自動処理"),
    QT_TRANSLATE_NOOP("SettingsDialog", "ネットワーク"),
    QT_TRANSLATE_NOOP("SettingsDialog", "LAN差分回収"),
    QT_TRANSLATE_NOOP("SettingsDialog", "アーカイブ"),
    QT_TRANSLATE_NOOP("SettingsDialog", "ショートカット"),
    QT_TRANSLATE_NOOP("SettingsDialog", "更新"),
};

// A container page: a vertical layout holding the hosted widget.
QWidget *hostPage(QWidget *hosted, int stretch = 0)
{
    auto *page = new QWidget();
    auto *layout = new QVBoxLayout(page);
    hosted->setParent(page);
    layout->addWidget(hosted, stretch);
    return page;
}
} // namespace

SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    m_startProcess = [](const QString &program, const QStringList &arguments) {
        return ApplicationRestart::startDetached(program, arguments);
    };
    m_warn = [this](const QString &title, const QString &text) {
        QMessageBox::warning(this, title, text, QMessageBox::Ok);
    };

    // 1–2.
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(tr("設定"));
    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(10, 10, 10, 10);
    mainLayout->setSpacing(8);

    // 3–4.
    m_categoryList = new QListWidget();
    OpenWindowRetranslator::markFixedTexts(m_categoryList);
    m_categoryList->setObjectName(QStringLiteral("SettingsCategoryList"));
    m_categoryList->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_categoryList->setTextElideMode(Qt::ElideNone);
    m_categoryList->setUniformItemSizes(true);
    m_categoryList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_categoryList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    for (const char *label : kCategories)
        m_categoryList->addItem(tr(label));
    m_pages = new QStackedWidget();
    m_pages->setObjectName(QStringLiteral("SettingsPages"));

    // 5–6. The pages in category order.
    m_general = new GeneralSettingsPage();
    addPage(m_general);
    m_appearance = new AppearanceSettingsPage();
    addPage(m_appearance);
    m_panel = new PanelSettingsPage(referenceSize(), [this] {
        const QWidget *source = parentWidget() ? parentWidget() : this;
        return source->size();
    });
    addPage(m_panel);
    m_display = new DisplaySettingsPage();
    addPage(m_display);
    m_fileOperation = new FileOperationSettingsPage();
    addPage(m_fileOperation);
    m_cloud = new CloudStorageSettingsWidget();
    addPage(hostPage(m_cloud, 1));
    m_transfer = new TransferSettingsPage();
    addPage(m_transfer);
    m_watch = new WatchSettingsWidget();
    addPage(m_watch);
    m_network = new NetworkSettingsWidget();
    addPage(hostPage(m_network));
    m_collection = new CollectionSettingsWidget();
    m_collection->loadFromStore();
    addPage(m_collection);
    m_archive = new ArchiveSettingsWidget();
    addPage(hostPage(m_archive));
    {
        m_shortcuts = new ShortcutSettingsWidget();
        QWidget *page = hostPage(m_shortcuts);
        auto *layout = static_cast<QVBoxLayout *>(page->layout());
        for (const char *note : {QT_TR_NOOP("※ ショートカット列をダブルクリックして編集できます。空にすると無効になります。"),
                                 QT_TR_NOOP("※ 適用ボタンまたは OK ボタンで反映されます。")}) {
            auto *label = new QLabel(tr(note), page);
            label->setWordWrap(true);
            layout->addWidget(label);
        }
        addPage(page);
    }
    m_update = new UpdateSettingsWidget();
    // The page's manual check reaches the updater, and its last-check time
    // follows every check result.
    connect(m_update, &UpdateSettingsWidget::checkNowRequested, this,
            [this]() { UpdateManager::instance()->checkNow(this); });
    connect(UpdateManager::instance(), &UpdateManager::checkFinished, m_update, &UpdateSettingsWidget::reloadLastCheck);
    addPage(m_update);

    // 7–8.
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_categoryList);
    splitter->addWidget(m_pages);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    mainLayout->addWidget(splitter, 1);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    mainLayout->addWidget(m_buttons);

    // 9–12.
    connect(m_categoryList, &QListWidget::currentRowChanged, m_pages, &QStackedWidget::setCurrentIndex);
    if (m_categoryList->count() != m_pages->count())
        qWarning().noquote() << QStringLiteral("[Settings] category/page count mismatch categories=%1 pages=%2")
                                    .arg(m_categoryList->count())
                                    .arg(m_pages->count());
    connect(m_buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    connect(m_buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &SettingsDialog::apply);
    m_categoryList->setCurrentRow(0);

    // 13. Every own control from the stored settings.
    m_general->load();
    m_appearance->load(font());
    m_panel->load();
    m_fileOperation->load();
    m_transfer->load();
    m_display->marqueeSection()->load();
    connect(m_appearance, &AppearanceSettingsPage::restartRequested, this, &SettingsDialog::restartApplication);

    // 14.
    m_transfer->loadDefaultConflictPolicy();
    m_shortcuts->reloadFromManager();
    updateCategoryListWidth();

    // 15.
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(1040, 720), QSize(640, 480));
}

SettingsDialog::~SettingsDialog() = default;

MarqueeSettingsSection *SettingsDialog::marqueeSection() const
{
    return m_display->marqueeSection();
}

QSize SettingsDialog::referenceSize() const
{
    QSize size(1400, 860);
    if (parentWidget() && parentWidget()->size().isValid())
        size = parentWidget()->size();
    return {std::max(size.width(), MinimumWindowWidth), std::max(size.height(), MinimumWindowHeight)};
}

void SettingsDialog::addPage(QWidget *page)
{
    m_pages->addWidget(wrapSettingsPage(page));
}

QWidget *SettingsDialog::wrapSettingsPage(QWidget *page)
{
    auto *area = ConstrainedScrollArea::createPageArea();
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    area->setWidget(page);
    return area;
}

void SettingsDialog::selectCategory(const QString &label)
{
    for (int row = 0; row < m_categoryList->count(); ++row) {
        if (m_categoryList->item(row)->text() == label) {
            m_categoryList->setCurrentRow(row);
            return;
        }
    }
}

SettingsFormValues SettingsDialog::formValues() const
{
    SettingsFormValues values;
    m_general->fill(values);
    m_appearance->fill(values);
    m_panel->fill(values);
    m_display->fill(values);
    m_fileOperation->fill(values);
    m_transfer->fill(values);
    return values;
}

bool SettingsDialog::saveAllSettings()
{
    const SettingsFormValues values = formValues();
    SettingsSaveSequence::Hooks hooks;
    hooks.commitShortcuts = [this] { return m_shortcuts->applyToManager(); };
    hooks.applyCloudStorage = [this] { m_cloud->applyToStore(); };
    hooks.saveWatch = [this] { return m_watch->saveToStore(); };
    hooks.saveUpdate = [this] { m_update->saveToStore(); };
    hooks.applyArchive = [this] { m_archive->applyToCatalog(); };
    hooks.applyNetwork = [this] { m_network->applyToStore(); };
    hooks.restartLan = [] { LanTransferManager::instance()->applySettingsAndRestart(); };
    hooks.saveCollection = [this] { return m_collection->saveToStore(); };
    if (!SettingsSaveSequence::run(values, hooks))
        return false;
    m_lastSaved = values;
    return true;
}

void SettingsDialog::apply()
{
    if (!saveAllSettings())
        return;
    m_applied = true;
    emit settingsApplied();
}

void SettingsDialog::accept()
{
    if (saveAllSettings())
        QDialog::accept();
}

void SettingsDialog::reject()
{
    // Ends the live icon-size preview: the stored sizes come back.
    IconSizeSettings::instance()->load();
    QDialog::reject();
}

void SettingsDialog::restartApplication()
{
    const QString title = tr("再起動");
    // Quitting under a running job would cut it off, and the new process would
    // run beside it.
    const QStringList busy = ApplicationBusyTest::busySources();
    if (!busy.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[Settings] restart refused: busy=%1").arg(busy.join(QLatin1Char(',')));
        m_warn(title, tr("処理の実行中は再起動できません。"));
        return;
    }
    if (!saveAllSettings()) {
        m_warn(title, tr("設定を保存できなかったため、再起動を中止しました。"));
        return;
    }
    const QStringList arguments = ApplicationRestart::argumentsFor(QCoreApplication::arguments().mid(1),
                                                                   QCoreApplication::applicationPid());
    if (!m_startProcess || !m_startProcess(QCoreApplication::applicationFilePath(), arguments)) {
        m_warn(title, tr("Pelmoraを再起動できませんでした。"));
        return;
    }
    QCoreApplication::quit();
    accept();
}

bool SettingsDialog::cloudStoragePageReady()
{
    if (!m_categoryList || !m_pages || m_categoryList->count() != m_pages->count())
        return false;
    int row = -1;
    int matches = 0;
    for (int i = 0; i < m_categoryList->count(); ++i) {
        const QString text = m_categoryList->item(i)->text();
        if (text == QStringLiteral("クラウドストレージ") || text == QLatin1String("Cloud storage")) {
            row = i;
            ++matches;
        }
    }
    if (matches != 1)
        return false;
    m_categoryList->setCurrentRow(row);
    if (m_pages->currentIndex() != row)
        return false;
    QWidget *page = m_pages->widget(row);
    const QList<CloudStorageSettingsWidget *> widgets = page->findChildren<CloudStorageSettingsWidget *>();
    for (CloudStorageSettingsWidget *widget : widgets) {
        if (widget->objectName() != QLatin1String("CloudStorageSettingsWidget"))
            continue;
        if (widget->findChild<QPushButton *>(QStringLiteral("CloudStorageSearchButton"))
            && widget->findChild<QPushButton *>(QStringLiteral("CloudStorageRescanButton"))
            && widget->findChild<QCheckBox *>(QStringLiteral("CloudStorageSidebarVisible")))
            return true;
    }
    return false;
}

void SettingsDialog::updateCategoryListWidth()
{
    if (!m_categoryList)
        return;
    const QFontMetrics metrics(m_categoryList->font());
    int widest = 0;
    for (int i = 0; i < m_categoryList->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(m_categoryList->item(i)->text()));
    const int margin = 3 * metrics.horizontalAdvance(QStringLiteral("MM")) + 24;
    int minimum = std::max(160, margin + widest);
    minimum = std::max(minimum, margin + metrics.horizontalAdvance(QStringLiteral("ショートカット")));
    m_categoryList->setMinimumWidth(minimum);
    m_categoryList->setMaximumWidth(std::max(260, minimum + metrics.horizontalAdvance(QStringLiteral("MMMM"))));
}

void SettingsDialog::closeEvent(QCloseEvent *event)
{
    DialogSizeHelper::saveSize(objectName().toUtf8(), size());
    QDialog::closeEvent(event);
}

void SettingsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_appearance->populateIconThemeCombo();
    m_appearance->loadIconSizeSpins();
    updateCategoryListWidth();
    // Only as the program shows it: back from minimised, the dialog stays
    // where the user left it (the window manager's toolbar may lie under it).
    if (!event->spontaneous())
        DialogSizeHelper::keepInsideAvailableGeometry(this);
}

void SettingsDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    switch (event->type()) {
    case QEvent::ApplicationFontChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        updateCategoryListWidth();
        break;
    default:
        break;
    }
}

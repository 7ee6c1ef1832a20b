#include "mainwindow/ClipboardPanel.h"

#include "app/IconLocation.h"
#include "app/MessageBoxHelper.h"
#include "app/TextInputContextMenuFilter.h"
#include "app/ThemeManager.h"
#include "mainwindow/ClipboardHistoryService.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
QString clipboardTooltipText(const QString &text)
{
    return text.size() > 1000 ? text.left(1000) : text;
}
} // namespace

ClipboardPanel::ClipboardPanel(ClipboardHistoryService *service, QWidget *parent)
    : QWidget(parent)
    , m_service(service)
{
    setupUi();
    if (m_service) {
        connect(m_service, &ClipboardHistoryService::historyChanged, this, &ClipboardPanel::refreshHistoryList);
        refreshHistoryList();
    }
    if (ThemeManager *theme = ThemeManager::instance())
        connect(theme, &ThemeManager::themeChanged, this, &ClipboardPanel::updateDockReturnButtonIcon);
    updateDockReturnButtonIcon();
}

QString ClipboardPanel::shortForm(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    line = line.simplified();
    if (line.size() > 60)
        line = line.left(57) + QStringLiteral("...");
    return line;
}

void ClipboardPanel::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    m_returnButton = new QPushButton(this);
    m_returnButton->setObjectName(QStringLiteral("ClipboardDockReturnButton"));
    m_returnButton->hide();
    connect(m_returnButton, &QPushButton::clicked, this, &ClipboardPanel::dockToMainWindowRequested);
    layout->addWidget(m_returnButton, 0, Qt::AlignCenter);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);
    m_list = new QListWidget(splitter);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &ClipboardPanel::onSelectionChanged);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &ClipboardPanel::onItemDoubleClicked);
    m_preview = new QPlainTextEdit(splitter);
    m_preview->setReadOnly(false);
    m_preview->installEventFilter(new TextInputContextMenuFilter(m_preview));
    connect(m_preview, &QPlainTextEdit::textChanged, this, &ClipboardPanel::onPreviewTextChanged);
    splitter->addWidget(m_list);
    splitter->addWidget(m_preview);
    splitter->setSizes({300, 200});
    layout->addWidget(splitter, 1);

    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    auto makeButton = [this, row](bool enabled, void (ClipboardPanel::*slot)()) {
        auto *button = new QPushButton(this);
        button->setEnabled(enabled);
        // The paste goes to the input that had the focus, so the buttons
        // never take it.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, slot);
        row->addWidget(button);
        return button;
    };
    m_copyButton = makeButton(false, &ClipboardPanel::onCopyButtonClicked);
    m_pasteButton = makeButton(false, &ClipboardPanel::onPasteButtonClicked);
    m_deleteButton = makeButton(false, &ClipboardPanel::onDeleteButtonClicked);
    m_clearButton = makeButton(true, &ClipboardPanel::onClearButtonClicked);
    layout->addLayout(row);
    retranslateUi();
}

void ClipboardPanel::retranslateUi()
{
    m_list->setToolTip(tr("クリップボード履歴一覧（ダブルクリックでコピー＆貼り付け）"));
    m_preview->setPlaceholderText(
        tr("選択した内容が表示されます。テキストファイルのように直接編集でき、右クリックメニューも使用できます。"));
    m_copyButton->setText(tr("コピー"));
    m_copyButton->setToolTip(tr("選択した項目をクリップボードにコピーします"));
    m_pasteButton->setText(tr("貼り付け"));
    m_pasteButton->setToolTip(tr("選択した項目を現在フォーカスのある入力欄に貼り付けます"));
    m_deleteButton->setText(tr("削除"));
    m_deleteButton->setToolTip(tr("選択した項目を履歴から削除します"));
    m_clearButton->setText(tr("クリア"));
    m_clearButton->setToolTip(tr("すべての履歴をクリアします"));
    if (m_returnButton)
        m_returnButton->setToolTip(tr("メインウィンドウに戻す"));
}

void ClipboardPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

void ClipboardPanel::setDockReturnButtonVisible(bool visible)
{
    if (m_returnButton)
        m_returnButton->setVisible(visible);
}

void ClipboardPanel::updateDockReturnButtonIcon()
{
    if (!m_returnButton)
        return;
    const QIcon fallback = style()->standardIcon(QStyle::SP_TitleBarNormalButton);
    ThemeManager *theme = ThemeManager::instance();
    m_returnButton->setIcon(theme ? theme->themedIcon(IconLocation::AuxiliaryPanel, QStringLiteral("dock_return"),
                                                      fallback)
                                  : fallback);
    m_returnButton->setIconSize(QSize(32, 32));
    m_returnButton->setFixedSize(40, 40);
    m_returnButton->setText(QString());
    m_returnButton->setToolTip(tr("メインウィンドウに戻す"));
    m_returnButton->setFlat(true);
    m_returnButton->setStyleSheet(QStringLiteral(
        "QPushButton#ClipboardDockReturnButton{border:none;background:transparent;padding:2px;border-radius:4px;} "
        "QPushButton#ClipboardDockReturnButton:hover{background:rgba(127,127,127,0.18);} "
        "QPushButton#ClipboardDockReturnButton:pressed{background:rgba(127,127,127,0.28);}"));
}

QString ClipboardPanel::getSelectedText() const
{
    const QListWidgetItem *item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void ClipboardPanel::setPreviewText(const QString &text)
{
    const bool wasLoading = m_previewLoading;
    m_previewLoading = true;
    m_preview->setPlainText(text);
    m_previewLoading = wasLoading;
}

void ClipboardPanel::refreshHistoryList()
{
    if (m_editPushing || !m_service)
        return;
    m_previewLoading = true;
    const QString remembered = getSelectedText();
    {
        const QSignalBlocker block(m_list);
        m_list->clear();
    }
    m_preview->clear();
    int rememberedRow = -1;
    const QList<ClipboardItem> items = m_service->historyItems();
    {
        const QSignalBlocker block(m_list);
        for (int i = 0; i < items.size(); ++i) {
            const ClipboardItem &entry = items.at(i);
            auto *item = new QListWidgetItem(
                QStringLiteral("%1 | %2\n%3").arg(entry.timestamp, entry.sourceApp, shortForm(entry.text)));
            item->setData(Qt::UserRole, entry.text);
            item->setToolTip(clipboardTooltipText(entry.text));
            m_list->addItem(item);
            if (!remembered.isEmpty() && entry.text == remembered)
                rememberedRow = i;
        }
    }
    m_previewLoading = false;
    if (rememberedRow >= 0)
        m_list->setCurrentRow(rememberedRow);
    else
        onSelectionChanged();
}

void ClipboardPanel::onSelectionChanged()
{
    const bool hasRow = m_list->currentItem() && m_list->currentItem()->isSelected();
    setPreviewText(hasRow ? getSelectedText() : QString());
    m_copyButton->setEnabled(hasRow);
    m_pasteButton->setEnabled(hasRow);
    m_deleteButton->setEnabled(hasRow);
}

void ClipboardPanel::onPreviewTextChanged()
{
    if (m_previewLoading || !m_service)
        return;
    QListWidgetItem *item = m_list->currentItem();
    if (!item)
        return;
    const QString text = m_preview->toPlainText();
    if (text == item->data(Qt::UserRole).toString())
        return;
    m_editPushing = true;
    m_service->updateTextAt(m_list->row(item), text);
    item->setData(Qt::UserRole, text);
    item->setToolTip(clipboardTooltipText(text));
    QStringList lines = item->text().split(QLatin1Char('\n'));
    if (lines.size() > 1) {
        lines[1] = shortForm(text);
        item->setText(lines.join(QLatin1Char('\n')));
    }
    m_editPushing = false;
}

void ClipboardPanel::onCopyButtonClicked()
{
    const QString text = getSelectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void ClipboardPanel::onPasteButtonClicked()
{
    const QString text = getSelectedText();
    if (!text.isEmpty())
        pasteTextToFocusWidget(text);
}

void ClipboardPanel::onItemDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString text = item->data(Qt::UserRole).toString();
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    pasteTextToFocusWidget(text);
}

void ClipboardPanel::pasteTextToFocusWidget(const QString &text)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return;
    if (auto *line = qobject_cast<QLineEdit *>(focus)) {
        if (!line->isReadOnly())
            line->insert(text);
    } else if (auto *rich = qobject_cast<QTextEdit *>(focus)) {
        if (!rich->isReadOnly())
            rich->insertPlainText(text);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(focus)) {
        if (!plain->isReadOnly())
            plain->insertPlainText(text);
    }
}

void ClipboardPanel::onDeleteButtonClicked()
{
    const int row = m_list->currentRow();
    if (row >= 0 && m_service)
        m_service->removeAt(row);
}

void ClipboardPanel::onClearButtonClicked()
{
    if (!m_service || m_service->historyItems().isEmpty())
        return;
    const auto answer = MessageBoxHelper::question(this, tr("履歴のクリア"),
                                                   tr("すべてのクリップボード履歴を削除しますか？"),
                                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        m_service->clearHistory();
}

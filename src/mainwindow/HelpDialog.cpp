#include "mainwindow/HelpDialog.h"

#include "app/DialogSizeHelper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
QPointer<HelpDialog> &sharedHelpDialog()
{
    static QPointer<HelpDialog> dialog;
    return dialog;
}
} // namespace

HelpDialog::HelpDialog(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("HelpDialog"));
    setWindowTitle(tr("Pelmora ヘルプガイド"));
    setModal(false);
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_DeleteOnClose);
    m_topics = HelpContentProvider::topics();

    auto *layout = new QVBoxLayout(this);
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(tr("ヘルプを検索:"), this));
    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(tr("キーワードを入力..."));
    m_filter->setClearButtonEnabled(true);
    filterRow->addWidget(m_filter, 1);
    layout->addLayout(filterRow);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    m_list = new QListWidget(splitter);
    m_list->setObjectName(QStringLiteral("HelpTopicList"));
    m_list->setMinimumWidth(160);
    m_view = new QTextBrowser(splitter);
    m_view->setObjectName(QStringLiteral("HelpContentBrowser"));
    m_view->setOpenExternalLinks(false);
    splitter->addWidget(m_list);
    splitter->addWidget(m_view);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);

    connect(m_list, &QListWidget::currentRowChanged, this, &HelpDialog::showFilteredTopic);
    connect(m_filter, &QLineEdit::textChanged, this, &HelpDialog::rebuildTopicList);
    rebuildTopicList(QString());
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(960, 680), QSize(640, 420));
}

HelpDialog::~HelpDialog()
{
    // Escape rejects and deletes the window without a close event.
    saveSizeOnce();
}

HelpDialog *HelpDialog::sharedInstance()
{
    return sharedHelpDialog().data();
}

void HelpDialog::saveSizeOnce()
{
    if (m_sizeSaved)
        return;
    DialogSizeHelper::saveSize(QByteArrayLiteral("HelpDialog"), size());
    m_sizeSaved = true;
}

QString HelpDialog::plainTextFromHtml(const QString &html)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString text = html;
    text.remove(tags);
    text.replace(spaces, QStringLiteral(" "));
    return text.trimmed();
}

void HelpDialog::rebuildTopicList(const QString &filter)
{
    const int currentRow = m_list->currentRow();
    const int remembered = currentRow >= 0 && currentRow < m_shown.size() ? m_shown.at(currentRow) : 0;
    {
        const QSignalBlocker block(m_list);
        m_shown.clear();
        m_list->clear();
        const QString keyword = filter.trimmed();
        for (int i = 0; i < m_topics.size(); ++i) {
            const HelpContentProvider::Topic &topic = m_topics.at(i);
            if (!keyword.isEmpty()) {
                const QString haystack = topic.title + QLatin1Char(' ') + plainTextFromHtml(topic.html);
                if (!haystack.contains(keyword, Qt::CaseInsensitive))
                    continue;
            }
            m_shown.append(i);
            m_list->addItem(topic.title);
        }
    }
    if (m_shown.isEmpty()) {
        m_view->setHtml(tr("<body style=\"font-family:'Segoe UI',sans-serif;font-size:13px;line-height:1.5;"
                           "color:#666;\"><p>該当するヘルプ項目がありません。</p></body>"));
        return;
    }
    const int row = std::max(0, int(m_shown.indexOf(remembered)));
    {
        const QSignalBlocker block(m_list);
        m_list->setCurrentRow(row);
    }
    showFilteredTopic(row);
}

void HelpDialog::showFilteredTopic(int row)
{
    if (row < 0 || row >= m_shown.size())
        return;
    m_view->setHtml(m_topics.at(m_shown.at(row)).html);
}

void HelpDialog::selectTopicByTitle(const QString &title)
{
    const QString wanted = title.trimmed();
    if (wanted.isEmpty())
        return;
    {
        const QSignalBlocker block(m_filter);
        m_filter->clear();
    }
    rebuildTopicList(QString());
    int chosen = -1;
    for (int i = 0; i < m_topics.size() && chosen < 0; ++i) {
        if (m_topics.at(i).title == wanted)
            chosen = i;
    }
    for (int i = 0; i < m_topics.size() && chosen < 0; ++i) {
        if (m_topics.at(i).title.contains(wanted, Qt::CaseInsensitive))
            chosen = i;
    }
    if (chosen < 0)
        return;
    const int row = int(m_shown.indexOf(chosen));
    {
        const QSignalBlocker block(m_list);
        m_list->setCurrentRow(row);
    }
    showFilteredTopic(row);
}

void HelpDialog::openTopic(QWidget *from, const QString &title)
{
    QWidget *parent = nullptr;
    if (from) {
        QWidget *top = from->window();
        if (top && top->windowModality() != Qt::NonModal)
            parent = top;
        else if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isModal())
            parent = top;
    }
    QPointer<HelpDialog> &shared = sharedHelpDialog();
    if (!shared)
        shared = new HelpDialog(parent);
    if (!title.trimmed().isEmpty())
        shared->selectTopicByTitle(title);
    shared->show();
    shared->raise();
    shared->activateWindow();
}

void HelpDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_centred) {
        QWidget *anchor = parentWidget();
        if (!anchor) {
            const QWidgetList widgets = QApplication::topLevelWidgets();
            for (QWidget *widget : widgets) {
                if (widget != this && widget->isVisible() && widget->inherits("MainWindow")) {
                    anchor = widget;
                    break;
                }
            }
        }
        DialogSizeHelper::centerOnParent(this, anchor);
        m_centred = true;
    }
    // Only as the program shows it: shown again by the window manager (back
    // from minimised), it stays where the user left it, the screen's bottom
    // edge included, whatever the window manager leaves out of the
    // available area there (a toolbar the window may lie over).
    if (!event->spontaneous())
        DialogSizeHelper::keepInsideAvailableGeometry(this);
}

void HelpDialog::closeEvent(QCloseEvent *event)
{
    saveSizeOnce();
    QDialog::closeEvent(event);
}

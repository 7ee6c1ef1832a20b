#include "panels/FilePanelToolbar.h"

#include "app/AppActionIcons.h"
#include "app/IconSizeSettings.h"
#include "app/ThemeManager.h"

#include <QAction>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>

namespace {
constexpr int FullWidth = 700;
constexpr int MediumWidth = 450;
constexpr int TinyClass = 3;
constexpr int PathBarMinimum[3] = {300, 150, 80};
constexpr int PathBarLeast = 80;
// Past every part that can give way the path bar narrows down to this:
// still room for the end of a path, and a field to click and type into.
constexpr int PathBarSmallest = 56;
constexpr int TitleMinimumWidth = 72;
// In the tiny class the title gives way down to a few letters, elided.
constexpr int TitleLeastWidth = 24;
} // namespace

FilePanelToolbar::FilePanelToolbar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FilePanelToolbar"));
    const IconSizeConfig sizes = IconSizeSettings::instance()->current();
    const int b = sizes.fileToolbarButton;

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);

    m_titleText = tr("パネル");
    m_titleLabel = new QLabel(m_titleText, this);
    m_titleLabel->setObjectName(QStringLiteral("PanelTitleLabel"));
    // A title may carry a LAN peer's name: shown as it is, never as markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setMinimumWidth(TitleMinimumWidth);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setCursor(Qt::PointingHandCursor);
    m_titleLabel->installEventFilter(this);

    m_backButton = makeButton(QStringLiteral("PanelBackButton"), QStringLiteral("←"), tr("戻る"));
    m_forwardButton = makeButton(QStringLiteral("PanelForwardButton"), QStringLiteral("→"), tr("進む"));
    m_upButton = makeButton(QStringLiteral("PanelUpButton"), QStringLiteral("↑"), tr("上へ"));
    m_pcButton = makeButton(QStringLiteral("PanelPcButton"), QStringLiteral("PC"), tr("PC（ドライブ一覧）"));
    m_refreshButton = makeButton(QStringLiteral("PanelRefreshButton"), QStringLiteral("↻"), tr("更新"));

    m_pathBar = new QLineEdit(this);
    m_pathBar->setObjectName(QStringLiteral("PathBar"));
    m_pathBar->setPlaceholderText(tr("パスを入力して Enter"));
    m_pathBar->setMinimumWidth(PathBarMinimum[2]);
    m_pathBar->setFixedHeight(qMax(28, b - 4));
    m_pathBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_viewModeButton = makeButton(QStringLiteral("PanelViewModeButton"), tr("表示"), tr("表示モード"));
    m_viewModeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_viewModeButton->setMinimumSize(0, 0);
    m_viewModeButton->setFixedHeight(b);
    m_viewModeButton->setPopupMode(QToolButton::InstantPopup);
    m_viewMenu = new QMenu(m_viewModeButton);
    m_viewModeButton->setMenu(m_viewMenu);

    m_selectAllButton = makeButton(QStringLiteral("PanelSelectAllButton"), tr("全選択"), tr("全選択"));
    m_clearSelectionButton = makeButton(QStringLiteral("PanelClearSelectionButton"), tr("解除"), tr("選択解除"));
    m_deleteButton = makeButton(QStringLiteral("PanelDeleteButton"), tr("削除"), tr("選択項目を削除"));
    m_moreButton = makeButton(QStringLiteral("PanelMoreButton"), QStringLiteral("⋮"), tr("その他の操作"));
    m_moreButton->setPopupMode(QToolButton::InstantPopup);
    m_moreMenu = new QMenu(m_moreButton);
    m_moreButton->setMenu(m_moreMenu);
    m_viewSubmenu = new QMenu(tr("表示方法"), m_moreMenu);
    m_closeButton = makeButton(QStringLiteral("PanelCloseButton"), QStringLiteral("×"), tr("このパネルを閉じる"));
    m_closeButton->hide();

    layout->addWidget(m_titleLabel);
    layout->addWidget(m_backButton);
    layout->addWidget(m_forwardButton);
    layout->addWidget(m_upButton);
    layout->addWidget(m_pcButton);
    layout->addWidget(m_refreshButton);
    layout->addWidget(m_pathBar, 1);
    layout->addWidget(m_viewModeButton);
    layout->addWidget(m_selectAllButton);
    layout->addWidget(m_clearSelectionButton);
    layout->addWidget(m_deleteButton);
    layout->addWidget(m_moreButton);
    layout->addWidget(m_closeButton);
    setFixedHeight(b + 10);

    const auto connectButton = [this](QToolButton *button, void (FilePanelToolbar::*signal)()) {
        connect(button, &QToolButton::clicked, this, [this, signal] {
            emit interactionDetected();
            emit(this->*signal)();
        });
    };
    connectButton(m_backButton, &FilePanelToolbar::backRequested);
    connectButton(m_forwardButton, &FilePanelToolbar::forwardRequested);
    connectButton(m_upButton, &FilePanelToolbar::upRequested);
    connectButton(m_pcButton, &FilePanelToolbar::pcRequested);
    connectButton(m_refreshButton, &FilePanelToolbar::refreshRequested);
    connectButton(m_selectAllButton, &FilePanelToolbar::selectAllRequested);
    connectButton(m_clearSelectionButton, &FilePanelToolbar::clearSelectionRequested);
    connectButton(m_deleteButton, &FilePanelToolbar::deleteRequested);
    connectButton(m_closeButton, &FilePanelToolbar::closeRequested);
    m_pathBar->installEventFilter(this);
    connect(m_pathBar, &QLineEdit::returnPressed, this, [this] {
        // The typed path is sent: from here on the bar follows the panel,
        // whether it goes to that folder or, later, anywhere else.
        m_pathBar->setModified(false);
        m_heldBackPath.clear();
        emit interactionDetected();
        emit pathSubmitted(m_pathBar->text());
    });

    const auto makeViewAction = [this](const QString &text, ViewMode mode) {
        auto *action = new QAction(text, this);
        connect(action, &QAction::triggered, this, [this, mode] {
            emit interactionDetected();
            emit viewModeRequested(mode);
        });
        return action;
    };
    m_detailsAction = makeViewAction(tr("詳細"), Details);
    m_listAction = makeViewAction(tr("一覧"), List);
    m_iconsAction = makeViewAction(tr("アイコン"), Icons);

    // Each overflow entry clicks its button, so a disabled button's entry does nothing.
    const auto makeOverflowAction = [this](const QString &text, QToolButton *button) {
        auto *action = new QAction(text, this);
        connect(action, &QAction::triggered, button, [button] { button->click(); });
        return action;
    };
    m_backAction = makeOverflowAction(tr("戻る"), m_backButton);
    m_upAction = makeOverflowAction(tr("上へ"), m_upButton);
    m_forwardAction = makeOverflowAction(tr("進む"), m_forwardButton);
    m_pcAction = makeOverflowAction(tr("PC（ドライブ一覧）"), m_pcButton);
    m_refreshAction = makeOverflowAction(tr("更新"), m_refreshButton);
    m_selectAllAction = makeOverflowAction(tr("全選択"), m_selectAllButton);
    m_clearSelectionAction = makeOverflowAction(tr("選択解除"), m_clearSelectionButton);
    m_deleteAction = makeOverflowAction(tr("選択項目を削除"), m_deleteButton);
    m_closeAction = makeOverflowAction(tr("このパネルを閉じる"), m_closeButton);

    reloadIcons();
    setActive(false);
    updateLayoutMode(true);
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, [this] { reloadIcons(); });
    connect(IconSizeSettings::instance(), &IconSizeSettings::sizesChanged, this, [this] {
        applyMetrics();
        reloadIcons();
    });
    applyMetrics();
}

QToolButton *FilePanelToolbar::makeButton(const QString &objectName, const QString &text, const QString &toolTip)
{
    const IconSizeConfig sizes = IconSizeSettings::instance()->current();
    const int i = sizes.fileToolbarIcon;
    const int b = sizes.fileToolbarButton;
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setIconSize(QSize(i, i));
    button->setAutoRaise(true);
    button->setMinimumSize(b, b);
    button->setMaximumHeight(b);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

void FilePanelToolbar::setPanelTitle(const QString &text)
{
    m_titleText = text;
    updateTitleText();
}

void FilePanelToolbar::updateTitleText()
{
    if (m_layoutClass != TinyClass) {
        m_titleLabel->setText(m_titleText);
        m_titleLabel->setToolTip(QString());
        return;
    }
    const QString shown = m_titleLabel->fontMetrics().elidedText(m_titleText, Qt::ElideRight, m_titleLabel->width());
    m_titleLabel->setText(shown);
    // A tool tip that looks like markup is escaped, so it reads as written.
    QString tip;
    if (shown != m_titleText)
        tip = Qt::mightBeRichText(m_titleText) ? QStringLiteral("<qt>%1</qt>").arg(m_titleText.toHtmlEscaped())
                                               : m_titleText;
    m_titleLabel->setToolTip(tip);
}

void FilePanelToolbar::setPath(const QString &path)
{
    if (m_pathBar->hasFocus() && m_pathBar->isModified() && !m_pathBar->text().isEmpty()) {
        m_heldBackPath = path;
        return;
    }
    m_heldBackPath.clear();
    m_pathBar->setText(path);
}

void FilePanelToolbar::setNavigationState(bool canGoBack, bool canGoForward, bool canGoUp)
{
    m_backButton->setEnabled(canGoBack);
    m_forwardButton->setEnabled(canGoForward);
    m_upButton->setEnabled(canGoUp);
}

void FilePanelToolbar::setActive(bool active)
{
    setProperty("activePanelToolbar", active);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void FilePanelToolbar::setClosable(bool closable)
{
    m_closable = closable;
    m_closeButton->setVisible(closable);
    // The close button takes room the width class has to leave, and in the
    // narrowest strips it goes into the overflow menu.
    updateLayoutMode(true);
}

void FilePanelToolbar::setDeleteEnabled(bool enabled, const QString &reason)
{
    m_deleteButton->setEnabled(enabled);
    m_deleteAction->setEnabled(enabled);
    m_deleteButton->setToolTip(reason.isEmpty() ? tr("選択項目を削除") : reason);
}

void FilePanelToolbar::setViewMode(FilePanelToolbar::ViewMode mode)
{
    m_viewMode = mode;
    QString label;
    switch (mode) {
    case Details:
        label = tr("詳細");
        break;
    case List:
        label = tr("一覧");
        break;
    case Icons:
        label = tr("アイコン");
        break;
    }
    m_viewModeButton->setToolTip(tr("表示モード: %1").arg(label));
    reloadIcons();
}

QString FilePanelToolbar::viewModeIconName() const
{
    switch (m_viewMode) {
    case List:
        return QStringLiteral("list");
    case Icons:
        return QStringLiteral("icon");
    case Details:
    default:
        return QStringLiteral("details");
    }
}

void FilePanelToolbar::applyMetrics()
{
    const IconSizeConfig sizes = IconSizeSettings::instance()->current();
    const int i = sizes.fileToolbarIcon;
    const int b = sizes.fileToolbarButton;
    setMinimumHeight(b + 10);
    setMaximumHeight(b + 10);
    if (auto *box = qobject_cast<QHBoxLayout *>(layout())) {
        const int p = IconSizeSettings::paddingFor(i, b);
        const int side = qMax(p + 4, 4);
        box->setContentsMargins(side, p, side, p);
        box->setSpacing(qBound(3, IconSizeSettings::spacingForButton(b), 8));
    }
    for (QToolButton *button : {m_backButton, m_forwardButton, m_upButton, m_pcButton, m_refreshButton,
                                m_selectAllButton, m_clearSelectionButton, m_deleteButton, m_closeButton,
                                m_moreButton}) {
        button->setFixedSize(b, b);
        button->setIconSize(QSize(i, i));
        button->setAutoRaise(true);
    }
    m_viewModeButton->setMinimumHeight(b);
    m_viewModeButton->setMaximumHeight(b);
    m_viewModeButton->setIconSize(QSize(i, i));
    m_viewModeButton->setAutoRaise(true);
    m_pathBar->setMinimumHeight(qMax(28, b - 4));
    m_pathBar->setMaximumHeight(qMax(28, b - 4));
    updateLayoutMode(false);
}

void FilePanelToolbar::reloadIcons()
{
    const IconSizeConfig sizes = IconSizeSettings::instance()->current();
    const int i = sizes.fileToolbarIcon;
    const auto iconFor = [this](const QString &name) {
        return AppActionIcons::icon(IconLocation::FilePanelToolbar, name, this);
    };
    const struct
    {
        QToolButton *button;
        QString name;
    } buttons[] = {
        {m_backButton, QStringLiteral("back")},
        {m_forwardButton, QStringLiteral("forward")},
        {m_upButton, QStringLiteral("up")},
        {m_pcButton, QStringLiteral("pc")},
        {m_refreshButton, QStringLiteral("refresh")},
        {m_viewModeButton, viewModeIconName()},
        {m_selectAllButton, QStringLiteral("select-all")},
        {m_clearSelectionButton, QStringLiteral("clear-selection")},
        {m_deleteButton, QStringLiteral("delete")},
        {m_closeButton, QStringLiteral("close")},
        {m_moreButton, QStringLiteral("panel-more")},
    };
    for (const auto &entry : buttons) {
        entry.button->setIcon(iconFor(entry.name));
        entry.button->setIconSize(QSize(i, i));
        entry.button->setAutoRaise(true);
    }
    m_backAction->setIcon(m_backButton->icon());
    m_upAction->setIcon(m_upButton->icon());
    m_forwardAction->setIcon(m_forwardButton->icon());
    m_pcAction->setIcon(m_pcButton->icon());
    m_refreshAction->setIcon(m_refreshButton->icon());
    m_selectAllAction->setIcon(m_selectAllButton->icon());
    m_clearSelectionAction->setIcon(m_clearSelectionButton->icon());
    m_deleteAction->setIcon(m_deleteButton->icon());
    m_closeAction->setIcon(m_closeButton->icon());
    updateLayoutMode(true);
}

void FilePanelToolbar::retranslateUi()
{
    m_titleText = tr("パネル");
    updateTitleText();
    m_backButton->setToolTip(tr("戻る"));
    m_forwardButton->setToolTip(tr("進む"));
    m_upButton->setToolTip(tr("上へ"));
    m_pcButton->setToolTip(tr("PC（ドライブ一覧）"));
    m_refreshButton->setToolTip(tr("更新"));
    m_selectAllButton->setToolTip(tr("全選択"));
    m_clearSelectionButton->setToolTip(tr("選択解除"));
    m_deleteButton->setToolTip(tr("選択項目を削除"));
    m_closeButton->setToolTip(tr("このパネルを閉じる"));
    m_moreButton->setToolTip(tr("その他の操作"));
    m_pathBar->setPlaceholderText(tr("パスを入力して Enter"));
    m_viewModeButton->setText(tr("表示"));
    m_selectAllButton->setText(tr("全選択"));
    m_clearSelectionButton->setText(tr("解除"));
    m_deleteButton->setText(tr("削除"));
    m_backAction->setText(tr("戻る"));
    m_upAction->setText(tr("上へ"));
    m_forwardAction->setText(tr("進む"));
    m_pcAction->setText(tr("PC（ドライブ一覧）"));
    m_refreshAction->setText(tr("更新"));
    m_selectAllAction->setText(tr("全選択"));
    m_clearSelectionAction->setText(tr("選択解除"));
    m_deleteAction->setText(tr("選択項目を削除"));
    m_closeAction->setText(tr("このパネルを閉じる"));
    m_detailsAction->setText(tr("詳細"));
    m_listAction->setText(tr("一覧"));
    m_iconsAction->setText(tr("アイコン"));
    m_viewSubmenu->setTitle(tr("表示方法"));
    setViewMode(m_viewMode);
    updateLayoutMode(true);
}

int FilePanelToolbar::widthBesidesPathBar(int layoutClass, const TinyParts &tiny) const
{
    const auto *box = qobject_cast<const QHBoxLayout *>(layout());
    const int b = IconSizeSettings::instance()->current().fileToolbarButton;
    const bool isTiny = layoutClass == TinyClass;
    int width = 0;
    int items = 1; // the path bar, whose own width is not counted here
    const auto add = [&](int w) {
        width += w;
        ++items;
    };
    const int buttonWidth = b;
    if (!isTiny)
        add(TitleMinimumWidth);
    else if (tiny.title)
        add(TitleLeastWidth);
    if (!isTiny || tiny.back)
        add(buttonWidth); // back
    if (layoutClass <= 2)
        add(buttonWidth); // up
    if (layoutClass <= 1) {
        add(buttonWidth); // forward
        add(buttonWidth); // refresh
        add(qMax(m_viewModeButton->minimumWidth(), m_viewModeButton->sizeHint().width()));
    }
    if (layoutClass == 0) {
        add(buttonWidth); // PC
        add(buttonWidth); // select all
        add(buttonWidth); // clear selection
        add(buttonWidth); // delete
    } else {
        add(buttonWidth); // more
    }
    if (m_closable && (!isTiny || tiny.close))
        add(buttonWidth);
    if (box) {
        const QMargins margins = box->contentsMargins();
        width += margins.left() + margins.right() + box->spacing() * (items - 1);
    }
    return width;
}

int FilePanelToolbar::widthKeepingPathBar(bool withUpButton) const
{
    return widthBesidesPathBar(withUpButton ? TinyClass - 1 : TinyClass, TinyParts{}) + PathBarLeast;
}

FilePanelToolbar::TinyParts FilePanelToolbar::tinyPartsFor(int width, int *pathBarMinimum) const
{
    // The title gives way first, then back, then close; what is left of the
    // path bar's comfortable width after that is given up last.
    TinyParts parts;
    const auto fits = [&] { return width - widthBesidesPathBar(TinyClass, parts) >= PathBarLeast; };
    if (!fits())
        parts.title = false;
    if (!fits())
        parts.back = false;
    if (!fits())
        parts.close = false;
    *pathBarMinimum = qBound(PathBarSmallest, width - widthBesidesPathBar(TinyClass, parts), PathBarLeast);
    return parts;
}

void FilePanelToolbar::applyClassVisibility(int layoutClass)
{
    const bool isTiny = layoutClass == TinyClass;
    m_forwardButton->setVisible(layoutClass <= 1);
    m_refreshButton->setVisible(layoutClass <= 1);
    m_viewModeButton->setVisible(layoutClass <= 1);
    m_pcButton->setVisible(layoutClass == 0);
    m_selectAllButton->setVisible(layoutClass == 0);
    m_clearSelectionButton->setVisible(layoutClass == 0);
    m_deleteButton->setVisible(layoutClass == 0);
    m_moreButton->setVisible(layoutClass != 0);
    m_backButton->setVisible(!isTiny || m_tinyParts.back);
    m_upButton->setVisible(layoutClass <= 2);
    m_closeButton->setVisible(m_closable && (!isTiny || m_tinyParts.close));
    m_titleLabel->setVisible(!isTiny || m_tinyParts.title);
    m_titleLabel->setMinimumWidth(isTiny ? TitleLeastWidth : TitleMinimumWidth);
}

void FilePanelToolbar::fillMenus(int layoutClass)
{
    if (layoutClass <= 1) {
        m_viewMenu->clear();
        m_viewMenu->addAction(m_detailsAction);
        m_viewMenu->addAction(m_listAction);
        m_viewMenu->addAction(m_iconsAction);
    }
    if (layoutClass == 1) {
        m_moreMenu->clear();
        m_moreMenu->addAction(m_pcAction);
        m_moreMenu->addAction(m_selectAllAction);
        m_moreMenu->addAction(m_clearSelectionAction);
        m_moreMenu->addSeparator();
        m_moreMenu->addAction(m_deleteAction);
    } else if (layoutClass >= 2) {
        m_moreMenu->clear();
        if (layoutClass == TinyClass) {
            if (!m_tinyParts.back)
                m_moreMenu->addAction(m_backAction);
            m_moreMenu->addAction(m_upAction);
        }
        m_moreMenu->addAction(m_forwardAction);
        m_moreMenu->addAction(m_pcAction);
        m_moreMenu->addAction(m_refreshAction);
        m_viewSubmenu->clear();
        m_viewSubmenu->addAction(m_detailsAction);
        m_viewSubmenu->addAction(m_listAction);
        m_viewSubmenu->addAction(m_iconsAction);
        m_moreMenu->addMenu(m_viewSubmenu);
        m_moreMenu->addAction(m_selectAllAction);
        m_moreMenu->addAction(m_clearSelectionAction);
        m_moreMenu->addSeparator();
        m_moreMenu->addAction(m_deleteAction);
        if (layoutClass == TinyClass && m_closable && !m_tinyParts.close) {
            m_moreMenu->addSeparator();
            m_moreMenu->addAction(m_closeAction);
        }
    }
}

void FilePanelToolbar::updateLayoutMode(bool force)
{
    if (!m_moreMenu)
        return;
    const int w = width();
    int layoutClass = w >= FullWidth ? 0 : (w >= MediumWidth ? 1 : 2);
    // The class by width alone can need more room than there is (large
    // buttons, a close button, a long label); then the path bar gives up
    // room down to its comfortable least width, and past that the next
    // class is taken, so that no button is ever pushed out of the strip.
    // Past the compact class the up button goes into the overflow menu; the
    // title gives way next, then back and close follow up into the menu,
    // and only then does the path bar narrow further: it stays in the strip.
    int pathBarMinimum = PathBarLeast;
    while (layoutClass < TinyClass) {
        const int room = w - widthBesidesPathBar(layoutClass, TinyParts{});
        pathBarMinimum = qBound(PathBarLeast, room, PathBarMinimum[layoutClass]);
        if (room >= PathBarLeast)
            break;
        ++layoutClass;
    }
    const TinyParts tinyParts = layoutClass == TinyClass ? tinyPartsFor(w, &pathBarMinimum) : TinyParts{};
    m_pathBar->setMinimumWidth(pathBarMinimum);
    // The strip's own least width is that of the tiny class with nothing
    // but "⋮" beside the path bar at its least width, whatever class it
    // shows now: the panel cannot squeeze it any narrower, so the path bar
    // is always shown, and the layout does not report the current class's
    // width as the minimum (the panel could never narrow it).
    setMinimumWidth(widthBesidesPathBar(TinyClass, TinyParts{false, false, false}) + PathBarSmallest);
    if (!force && layoutClass == m_layoutClass && tinyParts == m_tinyParts)
        return;
    m_layoutClass = layoutClass;
    m_tinyParts = tinyParts;
    applyClassVisibility(layoutClass);
    fillMenus(layoutClass);
    updateTitleText();
    // A resize lays the strip out before it reaches resizeEvent, that is
    // with the parts of the class it had. A shown strip lays out the parts
    // of the new class at once: left to a later request, the path bar could
    // keep the place it had beside the up button, over "⋮". A hidden strip
    // is laid out when it is shown.
    if (QLayout *box = layout()) {
        box->invalidate();
        if (isVisible())
            box->activate();
    }
}

void FilePanelToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayoutMode(false);
}

bool FilePanelToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pathBar && event->type() == QEvent::FocusOut && !m_heldBackPath.isNull()
        && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason
        && static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason) {
        // The panel moved while the user was typing; once the user leaves
        // the bar (not for its own menu or another window) it shows where
        // the panel is.
        const QString path = m_heldBackPath;
        m_heldBackPath.clear();
        m_pathBar->setText(path);
    }
    if (watched == m_titleLabel && event->type() == QEvent::Resize && m_layoutClass == TinyClass)
        updateTitleText();
    if (watched == m_titleLabel && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            emit interactionDetected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

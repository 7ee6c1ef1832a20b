#pragma once

#include <QString>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QResizeEvent;
class QToolButton;

// The strip across the top of a file panel: title, navigation, an editable
// path bar, the view-mode button, selection and delete buttons, an overflow
// menu and a close button. It holds no file-system logic: every action is a
// signal, and the panel pushes its state back in. When the strip gets narrow
// it hides buttons and offers their actions in the overflow menu; at its
// narrowest the title gives way first, then back and close go into that
// menu, and last the path bar narrows to its least width, which is the
// strip's own least width: the path bar never leaves the strip. Sizes follow
// IconSizeSettings, icons the current icon set.
class FilePanelToolbar : public QWidget
{
    Q_OBJECT
public:
    // A fixed underlying type: a mode number the toolbar does not know (a
    // newer panel's) is a valid value, shown with an empty label and the
    // details icon, rather than an out-of-range enum read.
    enum ViewMode : int { Details = 0, List = 1, Icons = 2 };
    Q_ENUM(ViewMode)

    explicit FilePanelToolbar(QWidget *parent = nullptr);

    void setPanelTitle(const QString &text);
    // Leaves the path bar alone while it holds typing the user has not sent
    // yet; the held-back path is shown once the bar loses focus. Typing sent
    // with Return counts as done, so the next navigation shows its folder.
    void setPath(const QString &path);
    void setNavigationState(bool canGoBack, bool canGoForward, bool canGoUp);
    void setActive(bool active);
    void setClosable(bool closable);
    void setDeleteEnabled(bool enabled, const QString &reason);
    void setViewMode(FilePanelToolbar::ViewMode mode);

    void applyMetrics();
    void reloadIcons();
    void retranslateUi();
    void updateLayoutMode(bool force);

    // The least width at which the path bar keeps a comfortable width: in
    // the compact class (with the up button), or else in the tiny class with
    // the title, back and close beside it. Narrower strips keep the bar too,
    // down to the strip's minimum width.
    int widthKeepingPathBar(bool withUpButton = true) const;

    ViewMode viewMode() const { return m_viewMode; }
    // 0 full, 1 medium, 2 compact, 3 tiny (up in the overflow menu, the
    // title elided or left out, back and close in the menu when even that
    // does not fit).
    int layoutWidthClass() const { return m_layoutClass; }

signals:
    void backRequested();
    void forwardRequested();
    void upRequested();
    void pcRequested();
    void refreshRequested();
    void pathSubmitted(const QString &path);
    void viewModeRequested(FilePanelToolbar::ViewMode mode);
    void selectAllRequested();
    void clearSelectionRequested();
    void deleteRequested();
    void closeRequested();
    void interactionDetected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // What the tiny class keeps in the strip besides "⋮" and the path bar,
    // in the order they give way; back and close go into the overflow menu.
    struct TinyParts
    {
        bool title = true;
        bool back = true;
        bool close = true;
        bool operator==(const TinyParts &) const = default;
    };

    QToolButton *makeButton(const QString &objectName, const QString &text, const QString &toolTip);
    // Width the visible parts of a class need besides the path bar (its
    // spacing included).
    int widthBesidesPathBar(int layoutClass, const TinyParts &tiny) const;
    // The tiny parts that fit beside a path bar of its least width, and the
    // path bar's minimum width with them.
    TinyParts tinyPartsFor(int width, int *pathBarMinimum) const;
    void applyClassVisibility(int layoutClass);
    void fillMenus(int layoutClass);
    QString viewModeIconName() const;
    void updateTitleText();

    QLabel *m_titleLabel = nullptr;
    QToolButton *m_backButton = nullptr;
    QToolButton *m_forwardButton = nullptr;
    QToolButton *m_upButton = nullptr;
    QToolButton *m_pcButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QLineEdit *m_pathBar = nullptr;
    QToolButton *m_viewModeButton = nullptr;
    QToolButton *m_selectAllButton = nullptr;
    QToolButton *m_clearSelectionButton = nullptr;
    QToolButton *m_deleteButton = nullptr;
    QToolButton *m_moreButton = nullptr;
    QToolButton *m_closeButton = nullptr;

    QMenu *m_viewMenu = nullptr;
    QMenu *m_moreMenu = nullptr;
    QMenu *m_viewSubmenu = nullptr;
    QAction *m_detailsAction = nullptr;
    QAction *m_listAction = nullptr;
    QAction *m_iconsAction = nullptr;

    QAction *m_backAction = nullptr;
    QAction *m_upAction = nullptr;
    QAction *m_forwardAction = nullptr;
    QAction *m_pcAction = nullptr;
    QAction *m_refreshAction = nullptr;
    QAction *m_selectAllAction = nullptr;
    QAction *m_clearSelectionAction = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_closeAction = nullptr;

    ViewMode m_viewMode = Details;
    int m_layoutClass = 0;
    bool m_closable = false;
    TinyParts m_tinyParts;
    QString m_titleText;
    // The panel's path that arrived while the user was typing, or null.
    QString m_heldBackPath;
};

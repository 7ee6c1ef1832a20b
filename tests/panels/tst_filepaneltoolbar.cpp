#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/IconSizeSettings.h"
#include "app/ThemeManager.h"
#include "panels/FilePanelToolbar.h"

#include <QAction>
#include <QActionEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

namespace {
QStringList texts(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

const QStringList AllButtons{QStringLiteral("PanelBackButton"),         QStringLiteral("PanelForwardButton"),
                             QStringLiteral("PanelUpButton"),           QStringLiteral("PanelPcButton"),
                             QStringLiteral("PanelRefreshButton"),      QStringLiteral("PanelViewModeButton"),
                             QStringLiteral("PanelSelectAllButton"),    QStringLiteral("PanelClearSelectionButton"),
                             QStringLiteral("PanelDeleteButton"),       QStringLiteral("PanelMoreButton"),
                             QStringLiteral("PanelCloseButton")};

QToolButton *button(const FilePanelToolbar &toolbar, const QString &name)
{
    return toolbar.findChild<QToolButton *>(name);
}

QStringList visibleButtons(const FilePanelToolbar &toolbar)
{
    QStringList out;
    for (const QString &name : AllButtons) {
        if (button(toolbar, name)->isVisibleTo(&toolbar))
            out << name.mid(5).chopped(6); // "PanelBackButton" -> "Back"
    }
    return out;
}

// The entries of a menu as text; "-" for a separator, "name[...]" for a submenu.
QStringList toolbarMenuEntries(const QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            out << QStringLiteral("-");
        else if (action->menu())
            out << action->text() + QLatin1Char('[') + toolbarMenuEntries(action->menu()).join(QLatin1Char(',')) + QLatin1Char(']');
        else
            out << action->text();
    }
    return out;
}

// Counts actions added to the watched menus: each rebuild adds them again.
class MenuRebuildCounter : public QObject
{
public:
    int added = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ActionAdded)
            ++added;
        return false;
    }
};

std::unique_ptr<FilePanelToolbar> shownToolbar(int width, bool closable = false)
{
    auto toolbar = std::make_unique<FilePanelToolbar>();
    toolbar->setClosable(closable);
    toolbar->setPanelTitle(QStringLiteral("パネル 1"));
    toolbar->resize(width, toolbar->height());
    toolbar->show();
    return toolbar;
}
} // namespace

class TestFilePanelToolbar : public QObject
{
    Q_OBJECT
private slots:
    void init() { IconSizeSettings::instance()->resetToDefaults(false); }

    void elements();
    void widthClasses_data();
    void widthClasses();
    void closeButtonNeverPushesButtonsOut();
    void menusRebuiltOnlyWhenNeeded();
    void clicksEmitInteractionFirst();
    void overflowEntriesClickTheirButtons();
    void viewModeMenuAndTooltip();
    void pathBarKeepsTheUsersTyping();
    void pathBarFollowsThePanelOnceTypingIsDone_data();
    void pathBarFollowsThePanelOnceTypingIsDone();
    void pathSubmitted();
    void deleteEnablementAndReason();
    void titleClicks();
    void activeProperty();
    void metricsFollowTheIconSizes();
    void layoutAtTheThreeWidths_data();
    void layoutAtTheThreeWidths();
    void tinyClassAtThePanelsLeastWidth();
    void tinyClassGivesWayBeforeThePathBar_data();
    void tinyClassGivesWayBeforeThePathBar();
};

void TestFilePanelToolbar::elements()
{
    FilePanelToolbar toolbar;
    QCOMPARE(toolbar.objectName(), QStringLiteral("FilePanelToolbar"));
    auto *title = toolbar.findChild<QLabel *>(QStringLiteral("PanelTitleLabel"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("パネル"));
    auto *path = toolbar.findChild<QLineEdit *>(QStringLiteral("PathBar"));
    QVERIFY(path);
    QCOMPARE(path->placeholderText(), QStringLiteral("パスを入力して Enter"));
    QCOMPARE(button(toolbar, QStringLiteral("PanelBackButton"))->toolTip(), QStringLiteral("戻る"));
    QCOMPARE(button(toolbar, QStringLiteral("PanelPcButton"))->toolTip(), QStringLiteral("PC（ドライブ一覧）"));
    QCOMPARE(button(toolbar, QStringLiteral("PanelMoreButton"))->text(), QStringLiteral("⋮"));
    QCOMPARE(button(toolbar, QStringLiteral("PanelViewModeButton"))->text(), QStringLiteral("表示"));
    QCOMPARE(button(toolbar, QStringLiteral("PanelViewModeButton"))->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QVERIFY(button(toolbar, QStringLiteral("PanelCloseButton"))->isHidden());
    for (const QString &name : AllButtons)
        QVERIFY2(!button(toolbar, name)->icon().isNull(), qPrintable(name));
    toolbar.setClosable(true);
    QVERIFY(!button(toolbar, QStringLiteral("PanelCloseButton"))->isHidden());
}

void TestFilePanelToolbar::widthClasses_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("layoutClass");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QStringList>("overflow");
    const QStringList full = texts({"Back", "Forward", "Up", "Pc", "Refresh", "ViewMode", "SelectAll", "ClearSelection", "Delete"});
    const QStringList medium = texts({"Back", "Forward", "Up", "Refresh", "ViewMode", "More"});
    const QStringList mediumMenu = texts({"PC（ドライブ一覧）", "全選択", "選択解除", "-", "選択項目を削除"});
    const QStringList compact = texts({"Back", "Up", "More"});
    const QStringList compactMenu = texts({"進む", "PC（ドライブ一覧）", "更新", "表示方法[詳細,一覧,アイコン]", "全選択", "選択解除",
                                  "-", "選択項目を削除"});
    QTest::newRow("1200") << 1200 << 0 << full << QStringList();
    QTest::newRow("700") << 700 << 0 << full << QStringList();
    QTest::newRow("699") << 699 << 1 << medium << mediumMenu;
    QTest::newRow("450") << 450 << 1 << medium << mediumMenu;
    QTest::newRow("449") << 449 << 2 << compact << compactMenu;
    QTest::newRow("320") << 320 << 2 << compact << compactMenu;
}

void TestFilePanelToolbar::widthClasses()
{
    QFETCH(int, width);
    QFETCH(QStringList, visible);
    QFETCH(QStringList, overflow);
    std::unique_ptr<FilePanelToolbar> toolbar = shownToolbar(width);
    QVERIFY(QTest::qWaitForWindowExposed(toolbar.get()));
    QCOMPARE(toolbar->width(), width);
    QTEST(toolbar->layoutWidthClass(), "layoutClass");
    QCOMPARE(visibleButtons(*toolbar), visible);
    QVERIFY(toolbar->findChild<QLabel *>(QStringLiteral("PanelTitleLabel"))->isVisible());
    QVERIFY(toolbar->findChild<QLineEdit *>(QStringLiteral("PathBar"))->isVisible());
    if (!overflow.isEmpty())
        QCOMPARE(toolbarMenuEntries(button(*toolbar, QStringLiteral("PanelMoreButton"))->menu()), overflow);
    if (visible.contains(QStringLiteral("ViewMode")))
        QCOMPARE(toolbarMenuEntries(button(*toolbar, QStringLiteral("PanelViewModeButton"))->menu()),
                 (texts({"詳細", "一覧", "アイコン"})));
}

void TestFilePanelToolbar::closeButtonNeverPushesButtonsOut()
{
    // Large buttons and the close button of a sub-panel: the class by width
    // would not fit, so the strip folds further instead of clipping.
    IconSizeConfig big = IconSizeSettings::instance()->current();
    big.fileToolbarButton = 48;
    big.fileToolbarIcon = 40;
    IconSizeSettings::instance()->setCurrent(big, false);
    for (int width : {700, 450}) {
        const QStringList problems = PelmoraTest::auditInLanguages(
            [width]() -> std::unique_ptr<QWidget> { return shownToolbar(width, true); },
            {QStringLiteral("PathBar")});
        QVERIFY2(problems.isEmpty(), qPrintable(QString::number(width) + QLatin1Char('\n') + problems.join(QLatin1Char('\n'))));
    }
}

void TestFilePanelToolbar::menusRebuiltOnlyWhenNeeded()
{
    std::unique_ptr<FilePanelToolbar> toolbar = shownToolbar(699);
    QVERIFY(QTest::qWaitForWindowExposed(toolbar.get()));
    MenuRebuildCounter counter;
    button(*toolbar, QStringLiteral("PanelMoreButton"))->menu()->installEventFilter(&counter);
    button(*toolbar, QStringLiteral("PanelViewModeButton"))->menu()->installEventFilter(&counter);

    toolbar->resize(500, toolbar->height());
    toolbar->resize(650, toolbar->height());
    QCOMPARE(toolbar->layoutWidthClass(), 1);
    QCOMPARE(counter.added, 0);

    toolbar->resize(449, toolbar->height());
    QCOMPARE(toolbar->layoutWidthClass(), 2);
    QVERIFY(counter.added > 0);

    counter.added = 0;
    toolbar->resize(400, toolbar->height());
    QCOMPARE(counter.added, 0);

    emit ThemeManager::instance()->themeChanged(ThemeManager::instance()->iconTheme());
    QVERIFY(counter.added > 0);

    counter.added = 0;
    toolbar->retranslateUi();
    QVERIFY(counter.added > 0);
    QCOMPARE(toolbar->layoutWidthClass(), 2);
}

void TestFilePanelToolbar::clicksEmitInteractionFirst()
{
    std::unique_ptr<FilePanelToolbar> toolbar = shownToolbar(800);
    toolbar->setClosable(true);
    QStringList order;
    const auto record = [&](const char *name) { return [&order, name] { order << QString::fromLatin1(name); }; };
    connect(toolbar.get(), &FilePanelToolbar::interactionDetected, this, record("interaction"));
    connect(toolbar.get(), &FilePanelToolbar::backRequested, this, record("back"));
    connect(toolbar.get(), &FilePanelToolbar::forwardRequested, this, record("forward"));
    connect(toolbar.get(), &FilePanelToolbar::upRequested, this, record("up"));
    connect(toolbar.get(), &FilePanelToolbar::pcRequested, this, record("pc"));
    connect(toolbar.get(), &FilePanelToolbar::refreshRequested, this, record("refresh"));
    connect(toolbar.get(), &FilePanelToolbar::selectAllRequested, this, record("selectAll"));
    connect(toolbar.get(), &FilePanelToolbar::clearSelectionRequested, this, record("clearSelection"));
    connect(toolbar.get(), &FilePanelToolbar::deleteRequested, this, record("delete"));
    connect(toolbar.get(), &FilePanelToolbar::closeRequested, this, record("close"));
    for (const QString &name : texts({"PanelBackButton", "PanelForwardButton", "PanelUpButton", "PanelPcButton",
                                      "PanelRefreshButton", "PanelSelectAllButton", "PanelClearSelectionButton",
                                      "PanelDeleteButton", "PanelCloseButton"}))
        QTest::mouseClick(button(*toolbar, name), Qt::LeftButton);
    QCOMPARE(order, (texts({"interaction", "back", "interaction", "forward", "interaction", "up", "interaction",
                                 "pc", "interaction", "refresh", "interaction", "selectAll", "interaction",
                                 "clearSelection", "interaction", "delete", "interaction", "close"})));
}

void TestFilePanelToolbar::overflowEntriesClickTheirButtons()
{
    std::unique_ptr<FilePanelToolbar> toolbar = shownToolbar(400);
    QSignalSpy forward(toolbar.get(), &FilePanelToolbar::forwardRequested);
    QSignalSpy interaction(toolbar.get(), &FilePanelToolbar::interactionDetected);
    QSignalSpy remove(toolbar.get(), &FilePanelToolbar::deleteRequested);
    const QList<QAction *> entries = button(*toolbar, QStringLiteral("PanelMoreButton"))->menu()->actions();

    toolbar->setNavigationState(true, false, true);
    QAction *forwardEntry = entries.first();
    QCOMPARE(forwardEntry->text(), QStringLiteral("進む"));
    QVERIFY(forwardEntry->isEnabled()); // stays enabled; the button decides
    forwardEntry->trigger();
    QCOMPARE(forward.count(), 0);
    QCOMPARE(interaction.count(), 0);

    toolbar->setNavigationState(true, true, true);
    forwardEntry->trigger();
    QCOMPARE(forward.count(), 1);
    QCOMPARE(interaction.count(), 1);

    entries.last()->trigger();
    QCOMPARE(remove.count(), 1);
}

void TestFilePanelToolbar::viewModeMenuAndTooltip()
{
    std::unique_ptr<FilePanelToolbar> toolbar = shownToolbar(800);
    QSignalSpy spy(toolbar.get(), &FilePanelToolbar::viewModeRequested);
    QSignalSpy interaction(toolbar.get(), &FilePanelToolbar::interactionDetected);
    const QList<QAction *> actions = button(*toolbar, QStringLiteral("PanelViewModeButton"))->menu()->actions();
    actions.at(1)->trigger();
    actions.at(2)->trigger();
    actions.at(0)->trigger();
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0).at(0).value<FilePanelToolbar::ViewMode>(), FilePanelToolbar::List);
    QCOMPARE(spy.at(1).at(0).value<FilePanelToolbar::ViewMode>(), FilePanelToolbar::Icons);
    QCOMPARE(spy.at(2).at(0).value<FilePanelToolbar::ViewMode>(), FilePanelToolbar::Details);
    QCOMPARE(interaction.count(), 3);

    QCOMPARE(button(*toolbar, QStringLiteral("PanelViewModeButton"))->toolTip(), QStringLiteral("表示モード"));
    toolbar->setViewMode(FilePanelToolbar::List);
    QCOMPARE(toolbar->viewMode(), FilePanelToolbar::List);
    QCOMPARE(button(*toolbar, QStringLiteral("PanelViewModeButton"))->toolTip(), QStringLiteral("表示モード: 一覧"));
    toolbar->setViewMode(FilePanelToolbar::ViewMode(7));
    QCOMPARE(button(*toolbar, QStringLiteral("PanelViewModeButton"))->toolTip(), QStringLiteral("表示モード: "));
}

void TestFilePanelToolbar::pathBarKeepsTheUsersTyping()
{
    std::unique_ptr<FilePanelToolbar> toolbar = shownToolbar(800);
    QVERIFY(QTest::qWaitForWindowExposed(toolbar.get()));
    auto *path = toolbar->findChild<QLineEdit *>(QStringLiteral("PathBar"));
    toolbar->setPath(QStringLiteral("/data/TV"));
    QCOMPARE(path->text(), QStringLiteral("/data/TV"));

    toolbar->activateWindow();
    path->setFocus();
    QTRY_VERIFY(path->hasFocus());
    path->clear();
    QTest::keyClicks(path, QStringLiteral("/home/us"));
    toolbar->setPath(QStringLiteral("/data/Other"));
    QCOMPARE(path->text(), QStringLiteral("/home/us"));

    path->clear();
    toolbar->setPath(QStringLiteral("/data/Other"));
    QCOMPARE(path->text(), QStringLiteral("/data/Other"));
}

// Typing sent with Return is done: the panel's next folder shows at once,
// while the bar keeps focus. Typing not sent is kept while the bar has
// focus, and the folder the panel moved to shows once the user leaves it.
void TestFilePanelToolbar::pathBarFollowsThePanelOnceTypingIsDone_data()
{
    QTest::addColumn<bool>("sent");
    QTest::newRow("typed and sent with Return") << true;
    QTest::newRow("typed, not sent, then left") << false;
}

void TestFilePanelToolbar::pathBarFollowsThePanelOnceTypingIsDone()
{
    QFETCH(bool, sent);
    std::unique_ptr<FilePanelToolbar> toolbar = shownToolbar(800);
    QVERIFY(QTest::qWaitForWindowExposed(toolbar.get()));
    auto *path = toolbar->findChild<QLineEdit *>(QStringLiteral("PathBar"));
    auto *up = button(*toolbar, QStringLiteral("PanelUpButton"));
    up->setFocusPolicy(Qt::StrongFocus);
    toolbar->setPath(QStringLiteral("/data/TV"));
    toolbar->activateWindow();
    path->setFocus();
    QTRY_VERIFY(path->hasFocus());
    path->selectAll();
    QTest::keyClicks(path, QStringLiteral("/data/TV/2024"));
    if (sent) {
        QTest::keyClick(path, Qt::Key_Return);
        toolbar->setPath(QStringLiteral("/data/TV/2024"));
        QVERIFY(path->hasFocus());
        // Alt+Up, the up button, back or forward from here.
        toolbar->setPath(QStringLiteral("/data/TV"));
        QCOMPARE(path->text(), QStringLiteral("/data/TV"));
        toolbar->setPath(QStringLiteral("/data/TV/2024"));
        QCOMPARE(path->text(), QStringLiteral("/data/TV/2024"));
    } else {
        toolbar->setPath(QStringLiteral("/data/Other"));
        QCOMPARE(path->text(), QStringLiteral("/data/TV/2024"));
    }
    up->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(up->hasFocus());
    QCOMPARE(path->text(), sent ? QStringLiteral("/data/TV/2024") : QStringLiteral("/data/Other"));
    toolbar->setPath(QStringLiteral("/data"));
    QCOMPARE(path->text(), QStringLiteral("/data"));
}

void TestFilePanelToolbar::pathSubmitted()
{
    std::unique_ptr<FilePanelToolbar> toolbar = shownToolbar(800);
    QSignalSpy submitted(toolbar.get(), &FilePanelToolbar::pathSubmitted);
    QSignalSpy interaction(toolbar.get(), &FilePanelToolbar::interactionDetected);
    auto *path = toolbar->findChild<QLineEdit *>(QStringLiteral("PathBar"));
    path->setText(QStringLiteral("  /data/録画 "));
    QTest::keyClick(path, Qt::Key_Return);
    QCOMPARE(submitted.count(), 1);
    QCOMPARE(submitted.at(0).at(0).toString(), QStringLiteral("  /data/録画 "));
    QCOMPARE(interaction.count(), 1);
}

void TestFilePanelToolbar::deleteEnablementAndReason()
{
    std::unique_ptr<FilePanelToolbar> toolbar = shownToolbar(600);
    QToolButton *remove = button(*toolbar, QStringLiteral("PanelDeleteButton"));
    QAction *entry = button(*toolbar, QStringLiteral("PanelMoreButton"))->menu()->actions().last();
    toolbar->setDeleteEnabled(false, QStringLiteral("PC 表示では削除できません"));
    QVERIFY(!remove->isEnabled());
    QVERIFY(!entry->isEnabled());
    QCOMPARE(remove->toolTip(), QStringLiteral("PC 表示では削除できません"));
    toolbar->setDeleteEnabled(true, QString());
    QVERIFY(remove->isEnabled());
    QVERIFY(entry->isEnabled());
    QCOMPARE(remove->toolTip(), QStringLiteral("選択項目を削除"));
}

void TestFilePanelToolbar::titleClicks()
{
    std::unique_ptr<FilePanelToolbar> toolbar = shownToolbar(800);
    QSignalSpy interaction(toolbar.get(), &FilePanelToolbar::interactionDetected);
    QSignalSpy back(toolbar.get(), &FilePanelToolbar::backRequested);
    auto *title = toolbar->findChild<QLabel *>(QStringLiteral("PanelTitleLabel"));
    QTest::mousePress(title, Qt::RightButton);
    QCOMPARE(interaction.count(), 0);
    QTest::mousePress(title, Qt::LeftButton);
    QCOMPARE(interaction.count(), 1);
    QCOMPARE(back.count(), 0);
    toolbar->setPanelTitle(QStringLiteral("録画"));
    QCOMPARE(title->text(), QStringLiteral("録画"));
}

void TestFilePanelToolbar::activeProperty()
{
    FilePanelToolbar toolbar;
    QCOMPARE(toolbar.property("activePanelToolbar").toBool(), false);
    toolbar.setActive(true);
    QCOMPARE(toolbar.property("activePanelToolbar").toBool(), true);
    toolbar.setStyleSheet(QStringLiteral("FilePanelToolbar[activePanelToolbar=\"true\"] { background: #123456; }"));
    toolbar.setActive(false);
    QCOMPARE(toolbar.property("activePanelToolbar").toBool(), false);
}

void TestFilePanelToolbar::metricsFollowTheIconSizes()
{
    std::unique_ptr<FilePanelToolbar> toolbar = shownToolbar(900);
    QCOMPARE(toolbar->height(), 36 + 10);
    IconSizeConfig sizes = IconSizeSettings::instance()->current();
    sizes.fileToolbarButton = 28;
    sizes.fileToolbarIcon = 20;
    IconSizeSettings::instance()->setCurrent(sizes, false);
    QCOMPARE(toolbar->minimumHeight(), 38);
    QCOMPARE(toolbar->maximumHeight(), 38);
    QCOMPARE(button(*toolbar, QStringLiteral("PanelBackButton"))->size(), QSize(28, 28));
    QCOMPARE(button(*toolbar, QStringLiteral("PanelBackButton"))->iconSize(), QSize(20, 20));
    QCOMPARE(button(*toolbar, QStringLiteral("PanelViewModeButton"))->maximumHeight(), 28);
    QCOMPARE(toolbar->findChild<QLineEdit *>(QStringLiteral("PathBar"))->maximumHeight(), 28);
    const QMargins margins = toolbar->layout()->contentsMargins();
    QCOMPARE(margins.left(), IconSizeSettings::paddingFor(20, 28) + 4);
    QCOMPARE(margins.top(), IconSizeSettings::paddingFor(20, 28));
}

void TestFilePanelToolbar::layoutAtTheThreeWidths_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("closable");
    QTest::newRow("full 700") << 700 << false;
    QTest::newRow("full 1000 with close") << 1000 << true;
    QTest::newRow("medium 450") << 450 << false;
    QTest::newRow("medium 699 with close") << 699 << true;
    QTest::newRow("compact 449") << 449 << false;
    QTest::newRow("compact 340 with close") << 340 << true;
    QTest::newRow("tiny 170 with close") << 170 << true;
    QTest::newRow("tiny 170") << 170 << false;
    QTest::newRow("tiny 260 with close") << 260 << true;
}

void TestFilePanelToolbar::layoutAtTheThreeWidths()
{
    QFETCH(int, width);
    QFETCH(bool, closable);
    // The path bar's hint scrolls like its text; every other text must fit.
    const QStringList problems = PelmoraTest::auditInLanguages(
        [=]() -> std::unique_ptr<QWidget> { return shownToolbar(width, closable); }, {QStringLiteral("PathBar")});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestFilePanelToolbar::tinyClassAtThePanelsLeastWidth()
{
    // A panel at its least width (180 px) leaves the strip 170 px: the path
    // bar stays, with "⋮" beside it holding back and close too.
    std::unique_ptr<FilePanelToolbar> toolbar = shownToolbar(170, true);
    QVERIFY(QTest::qWaitForWindowExposed(toolbar.get()));
    QCOMPARE(toolbar->width(), 170);
    QVERIFY(toolbar->minimumWidth() <= 170);
    QCOMPARE(toolbar->layoutWidthClass(), 3);
    QCOMPARE(visibleButtons(*toolbar), texts({"More"}));
    auto *pathBar = toolbar->findChild<QLineEdit *>(QStringLiteral("PathBar"));
    QVERIFY(pathBar->isVisible());
    QTRY_VERIFY(pathBar->width() >= 80);
    auto *title = toolbar->findChild<QLabel *>(QStringLiteral("PanelTitleLabel"));
    QVERIFY(!title->isVisible());
    QMenu *menu = button(*toolbar, QStringLiteral("PanelMoreButton"))->menu();
    QCOMPARE(toolbarMenuEntries(menu), texts({"戻る", "上へ", "進む", "PC（ドライブ一覧）", "更新", "表示方法[詳細,一覧,アイコン]",
                                       "全選択", "選択解除", "-", "選択項目を削除", "-", "このパネルを閉じる"}));

    // Back and up are menu entries now; they follow their buttons' state.
    QSignalSpy back(toolbar.get(), &FilePanelToolbar::backRequested);
    QSignalSpy up(toolbar.get(), &FilePanelToolbar::upRequested);
    toolbar->setNavigationState(false, false, false);
    menu->actions().at(0)->trigger();
    menu->actions().at(1)->trigger();
    QCOMPARE(back.count(), 0);
    QCOMPARE(up.count(), 0);
    toolbar->setNavigationState(true, false, true);
    menu->actions().at(0)->trigger();
    menu->actions().at(1)->trigger();
    QCOMPARE(back.count(), 1);
    QCOMPARE(up.count(), 1);
    // So is close, which emits interactionDetected first like the button.
    QStringList order;
    connect(toolbar.get(), &FilePanelToolbar::interactionDetected, this, [&order] { order << QStringLiteral("interaction"); });
    connect(toolbar.get(), &FilePanelToolbar::closeRequested, this, [&order] { order << QStringLiteral("close"); });
    menu->actions().last()->trigger();
    QCOMPARE(order, texts({"interaction", "close"}));

    // The bar still takes typing and submits it.
    QSignalSpy submitted(toolbar.get(), &FilePanelToolbar::pathSubmitted);
    pathBar->setText(QStringLiteral("/tmp"));
    QTest::keyClick(pathBar, Qt::Key_Return);
    QCOMPARE(submitted.count(), 1);
    QCOMPARE(submitted.at(0).at(0).toString(), QStringLiteral("/tmp"));

    // With room for a few letters of it, a long title is elided and told in
    // full by its tool tip.
    toolbar->setPath(QStringLiteral("/srv/録画"));
    toolbar->setPanelTitle(QStringLiteral("とても長いパネルの名前 12345"));
    toolbar->resize(toolbar->widthKeepingPathBar(false) + 10, toolbar->height());
    QCOMPARE(toolbar->layoutWidthClass(), 3);
    QVERIFY(title->isVisible());
    QTRY_VERIFY(title->text().endsWith(QChar(0x2026)));
    QCOMPARE(title->toolTip(), QStringLiteral("とても長いパネルの名前 12345"));
    QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->width());
    QCOMPARE(visibleButtons(*toolbar), texts({"Back", "More", "Close"}));
    QCOMPARE(toolbarMenuEntries(menu).first(), QStringLiteral("上へ"));
    QVERIFY(!toolbarMenuEntries(menu).contains(QStringLiteral("このパネルを閉じる")));

    // Wide again: the buttons are back and the title whole.
    toolbar->resize(800, toolbar->height());
    QCOMPARE(toolbar->layoutWidthClass(), 0);
    QVERIFY(pathBar->isVisible());
    QVERIFY(title->isVisible());
    QCOMPARE(title->text(), QStringLiteral("とても長いパネルの名前 12345"));
    QCOMPARE(pathBar->text(), QStringLiteral("/srv/録画"));
    QVERIFY(visibleButtons(*toolbar).contains(QStringLiteral("Close")));
}

void TestFilePanelToolbar::tinyClassGivesWayBeforeThePathBar_data()
{
    QTest::addColumn<bool>("closable");
    QTest::addColumn<int>("buttonSize");
    QTest::addColumn<QStringList>("steps");
    // The title gives way first, then back, then close; the path bar stays.
    const QStringList sub{QStringLiteral("title Back More Close"), QStringLiteral("Back More Close"),
                          QStringLiteral("More Close"), QStringLiteral("More")};
    const QStringList main{QStringLiteral("title Back More"), QStringLiteral("Back More"), QStringLiteral("More")};
    QTest::newRow("sub-panel") << true << 36 << sub;
    QTest::newRow("main panel") << false << 36 << main;
    QTest::newRow("sub-panel, largest buttons") << true << 72 << sub;
    QTest::newRow("main panel, largest buttons") << false << 72 << main;
}

void TestFilePanelToolbar::tinyClassGivesWayBeforeThePathBar()
{
    // Several panels side by side on a laptop leave each strip too narrow
    // for the compact class: up, the title, back and close give way, one
    // after the other, and the path bar narrows last, down to the strip's
    // least width, which a panel at its own least width always has.
    QFETCH(bool, closable);
    QFETCH(int, buttonSize);
    QFETCH(QStringList, steps);
    IconSizeConfig sizes = IconSizeSettings::instance()->current();
    sizes.fileToolbarButton = buttonSize;
    IconSizeSettings::instance()->setCurrent(sizes, false);
    std::unique_ptr<FilePanelToolbar> toolbar = shownToolbar(800, closable);
    QVERIFY(QTest::qWaitForWindowExposed(toolbar.get()));
    const int least = toolbar->minimumWidth();
    QVERIFY2(least <= 170, qPrintable(QString::number(least)));
    QVERIFY(least < toolbar->widthKeepingPathBar(false));
    QVERIFY(toolbar->widthKeepingPathBar(false) < toolbar->widthKeepingPathBar(true));
    auto *pathBar = toolbar->findChild<QLineEdit *>(QStringLiteral("PathBar"));
    auto *title = toolbar->findChild<QLabel *>(QStringLiteral("PanelTitleLabel"));
    QMenu *menu = button(*toolbar, QStringLiteral("PanelMoreButton"))->menu();

    QStringList seen;
    for (int width = toolbar->widthKeepingPathBar(false); width >= least; --width) {
        toolbar->resize(width, toolbar->height());
        QCOMPARE(toolbar->width(), width);
        QCOMPARE(toolbar->layoutWidthClass(), 3);
        QVERIFY2(pathBar->isVisible(), qPrintable(QString::number(width)));
        QStringList parts = visibleButtons(*toolbar);
        if (title->isVisible())
            parts.prepend(QStringLiteral("title"));
        const QString step = parts.join(QLatin1Char(' '));
        if (seen.isEmpty() || seen.last() != step) {
            seen << step;
            // Whatever left the strip is in the menu.
            const QStringList entries = toolbarMenuEntries(menu);
            QCOMPARE(entries.contains(QStringLiteral("戻る")), !parts.contains(QStringLiteral("Back")));
            QCOMPARE(entries.contains(QStringLiteral("このパネルを閉じる")),
                     closable && !parts.contains(QStringLiteral("Close")));
            QStringList problems;
            QTRY_VERIFY2((problems = PelmoraTest::auditLayout(toolbar.get(), {QStringLiteral("PathBar"), QStringLiteral("PanelTitleLabel")})).isEmpty(),
                         qPrintable(QString::number(width) + QLatin1Char('\n') + problems.join(QLatin1Char('\n'))));
        }
        QTRY_VERIFY2(pathBar->width() >= 56, qPrintable(QStringLiteral("%1: %2").arg(width).arg(pathBar->width())));
    }
    QCOMPARE(seen, steps);
    // The strip goes no narrower: the path bar never leaves it.
    toolbar->resize(least - 20, toolbar->height());
    QCOMPARE(toolbar->width(), least);
    QVERIFY(pathBar->isVisible());

    // Room for the compact class: the up button is back beside the bar.
    toolbar->resize(toolbar->widthKeepingPathBar(true), toolbar->height());
    QCOMPARE(toolbar->layoutWidthClass(), 2);
    QVERIFY(pathBar->isVisible());
    QVERIFY(button(*toolbar, QStringLiteral("PanelUpButton"))->isVisible());
    QVERIFY(button(*toolbar, QStringLiteral("PanelBackButton"))->isVisible());
    QCOMPARE(button(*toolbar, QStringLiteral("PanelCloseButton"))->isVisible(), closable);
}

PELMORA_TEST_MAIN(TestFilePanelToolbar)
#include "tst_filepaneltoolbar.moc"

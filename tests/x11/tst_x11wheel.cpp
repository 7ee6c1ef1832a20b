#include "X11Fixture.h"

#include "app/ValueControlWheelFilter.h"
#include "panels/ToolPanelWidget.h"
#include "panels/TransferReservationPanel.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationStore.h"

#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>

// The mouse wheel over the transfer reservation page of the tool dock, on a
// real X server with a real wheel: a user who rolls the page down to reach
// the run button passes the reservation's "same name" box and the "at the
// end" box under the pointer, and neither changes; only the page scrolls.
// In the folder distribution dialog, which does not scroll, the wheel over
// its "same name" box does nothing. A box the user clicked into still takes
// the wheel.
namespace {

// What one test works with; the window goes before the tree it shows.
struct X11WheelPage
{
    X11Tree tree;
    X11Driver x;
    X11MenuWatch noToolTips;
    std::unique_ptr<MainWindow> window;
    TransferReservationPanel *panel = nullptr;
    QScrollArea *area = nullptr;
    QComboBox *conflict = nullptr;
    QComboBox *postAction = nullptr;
    QLabel *summary = nullptr;
};

// The middle of the reservation list's first row; null while not shown.
QPoint x11WheelFirstRowPoint(QListWidget *list)
{
    if (!list || list->count() < 1)
        return {};
    const QRect rect = list->visualItemRect(list->item(0)).intersected(list->viewport()->rect());
    return rect.isEmpty() ? QPoint() : list->viewport()->mapToGlobal(rect.center());
}

QString x11WheelSummaryLine(TransferConflictPolicy policy)
{
    switch (policy) {
    case TransferConflictPolicy::AutoRename:
        return QStringLiteral("同名処理: 名前を変更して転送");
    case TransferConflictPolicy::Overwrite:
        return QStringLiteral("同名処理: 上書き");
    default:
        return QStringLiteral("同名処理: 転送しない");
    }
}

TransferConflictPolicy x11WheelStoredPolicy(const X11WheelPage &page)
{
    const QList<TransferReservationItem> &items = page.window->reservationStore()->items();
    return items.isEmpty() ? TransferConflictPolicy::Overwrite : items.first().conflictPolicy;
}

bool x11WheelInViewport(const QScrollArea *area, const QWidget *widget)
{
    const QPoint centre = area->viewport()->mapFromGlobal(x11Center(widget));
    return area->viewport()->rect().adjusted(0, 4, 0, -4).contains(centre);
}

} // namespace

// Counts the events of one type that reach a widget or its children, before
// the program's own filters see them: proof that the user's input arrived
// (a state it should bring about may hold already, and the input still be
// on its way to land on whatever is there later).
class X11EventCount : public QObject
{
public:
    X11EventCount(QWidget *target, QEvent::Type type)
        : m_target(target)
        , m_type(type)
    {
        qApp->installEventFilter(this);
    }
    ~X11EventCount() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == m_type && watched->isWidgetType()
            && (watched == m_target || m_target->isAncestorOf(static_cast<QWidget *>(watched))))
            ++count;
        return false;
    }

private:
    QWidget *m_target;
    QEvent::Type m_type;
};

class TestX11Wheel : public QObject
{
    Q_OBJECT
private slots:
    // As the program's start-up does.
    void initTestCase() { ValueControlWheelFilter::install(); }
    void cleanup() { X11Script::closeEverythingOpen(); }

    void wheelScrollsPastTheReservationSettings()
    {
        X11WheelPage page;
        openSelectedReservation(&page);
        if (QTest::currentTestFailed())
            return;
        X11Driver &x = page.x;
        QScrollBar *bar = page.area->verticalScrollBar();
        QVERIFY2(bar->maximum() > 0, "the dock page does not scroll at this size");
        bar->setValue(0);
        QTRY_VERIFY2(x11WheelInViewport(page.area, page.conflict), "the same-name box is not in view");
        QVERIFY(!page.conflict->hasFocus());
        QVERIFY(!page.postAction->hasFocus());

        // The wheel right over the same-name box moves the page, not the box.
        const QPoint overConflict = x11Center(page.conflict);
        int before = bar->value();
        x.wheel(overConflict, -1);
        QTRY_VERIFY2(bar->value() > before, "the wheel over the same-name box did not scroll the dock");
        // The pointer stays; the page rolls on to its end as the user reaches
        // the run button.
        for (int notch = 0; notch < 60 && bar->value() < bar->maximum(); ++notch) {
            before = bar->value();
            x.wheel(overConflict, -1);
            QTRY_VERIFY2(bar->value() > before, qPrintable(QStringLiteral("notch %1 did not scroll").arg(notch)));
        }
        QCOMPARE(bar->value(), bar->maximum());

        // At the end the at-the-end box is in view: the wheel over it, down
        // (the page cannot move) and up (the page moves), leaves it alone.
        QTRY_VERIFY2(x11WheelInViewport(page.area, page.postAction), "the at-the-end box is not in view");
        const QPoint overPost = x11Center(page.postAction);
        x.wheel(overPost, -2);
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), bar->maximum());
        before = bar->value();
        x.wheel(overPost, 1);
        QTRY_VERIFY2(bar->value() < before, "the wheel over the at-the-end box did not scroll the dock up");

        QVERIFY(!page.conflict->hasFocus());
        QVERIFY(!page.postAction->hasFocus());
        QCOMPARE(x11WheelStoredPolicy(page), TransferConflictPolicy::Skip);
        QVERIFY2(page.summary->text().contains(x11WheelSummaryLine(TransferConflictPolicy::Skip)),
                 qPrintable(page.summary->text()));
        QCOMPARE(page.conflict->currentText(), QStringLiteral("転送しない"));
        QCOMPARE(page.panel->postAction(), TransferPostAction::None);
        QCOMPARE(loadPersistedTransferPostAction(), TransferPostAction::None);
        QCOMPARE(page.postAction->currentText(), QStringLiteral("何もしない"));
    }

    void clickedBoxTakesTheWheel_data()
    {
        QTest::addColumn<bool>("postActionBox");
        QTest::newRow("同名ファイルがある場合") << false;
        QTest::newRow("終了時の動作") << true;
    }

    void clickedBoxTakesTheWheel()
    {
        QFETCH(bool, postActionBox);
        X11WheelPage page;
        openSelectedReservation(&page);
        if (QTest::currentTestFailed())
            return;
        X11Driver &x = page.x;
        QComboBox *box = postActionBox ? page.postAction : page.conflict;
        page.area->ensureWidgetVisible(box);
        QTRY_VERIFY(x11WheelInViewport(page.area, box));
        QScrollBar *bar = page.area->verticalScrollBar();
        int scrolled = -1;

        X11Script script;
        script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); })
            .then(QStringLiteral("click the box"), [&] { x.click(x11Center(box)); })
            .waitUntil(QStringLiteral("its list open"), [&] { return QApplication::activePopupWidget() != nullptr; })
            .then(QStringLiteral("Escape"), [&] { x.tap(X11Driver::Escape); })
            .waitUntil(QStringLiteral("the list closed, the box focused"),
                       [&] { return x11NothingOpen(x) && box->hasFocus(); })
            .then(QStringLiteral("wheel down over the box"), [&] {
                scrolled = bar->value();
                x.wheel(x11Center(box), -1);
            })
            .waitUntil(QStringLiteral("the box moved to its second entry"), [&] { return box->currentIndex() == 1; });
        QVERIFY2(script.run(), qPrintable(script.error()));
        QCOMPARE(bar->value(), scrolled);
        if (postActionBox) {
            QCOMPARE(page.panel->postAction(), TransferPostAction::CloseWindow);
            QCOMPARE(loadPersistedTransferPostAction(), TransferPostAction::CloseWindow);
            QCOMPARE(x11WheelStoredPolicy(page), TransferConflictPolicy::Skip);
        } else {
            QCOMPARE(x11WheelStoredPolicy(page), TransferConflictPolicy::AutoRename);
            QTRY_VERIFY2(page.summary->text().contains(x11WheelSummaryLine(TransferConflictPolicy::AutoRename)),
                         qPrintable(page.summary->text()));
            QCOMPARE(page.panel->postAction(), TransferPostAction::None);
        }
    }

    // The distribution dialog as the user opens it from a panel's context
    // menu: ten notches over its "same name" box leave 転送しない; clicked
    // into, the box takes the wheel.
    void sortDialogKeepsItsSameNameBox()
    {
        X11WheelPage page;
        openWindow(&page);
        if (QTest::currentTestFailed())
            return;
        X11Driver &x = page.x;
        MainWindow *window = page.window.get();
        FilePanel *panel = window->panelManager()->activePanel();
        QVERIFY(panel);
        panel->navigateTo(page.tree.path());
        QAbstractItemView *view = panel->currentItemView();
        QVERIFY(view);
        QPoint row;
        QTRY_VERIFY(!(row = x11RowPoint(view, QStringLiteral("a.ts"))).isNull());
        const QString entry = QCoreApplication::translate("FilePanel", "現在のフォルダ内のファイルを振り分ける");

        QDialog *dialog = nullptr;
        QComboBox *box = nullptr;
        std::unique_ptr<X11EventCount> notches;
        QString afterRolling;
        X11Script script;
        script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); })
            .then(QStringLiteral("right-click a.ts"), [&] { x.click(row, Qt::RightButton); })
            .waitUntil(QStringLiteral("its menu open"),
                       [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; })
            .then(QStringLiteral("choose the distribution"),
                  [&] {
                      auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                      for (QAction *action : menu ? menu->actions() : QList<QAction *>()) {
                          if (action->text() == entry)
                              x.click(menu->mapToGlobal(menu->actionGeometry(action).center()));
                      }
                  })
            .waitUntil(QStringLiteral("the dialog open and settled"),
                       [&] {
                           dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                           box = dialog && dialog->objectName() == QLatin1String("FolderSortReservationDialog")
                                     ? dialog->findChild<QComboBox *>(QStringLiteral("conflictCombo"))
                                     : nullptr;
                           return box && box->isVisible() && x11WindowSettled(box)
                                  && !QApplication::activePopupWidget() && x.viewablePopupCount() == 0;
                       })
            .then(QStringLiteral("ten notches down over the box"),
                  [&] {
                      notches = std::make_unique<X11EventCount>(box, QEvent::Wheel);
                      for (int notch = 0; notch < 10; ++notch)
                          x.wheel(x11Center(box), -1);
                  })
            .waitUntil(QStringLiteral("the ten notches arrived"), [&] { return notches->count >= 10; })
            .then(QStringLiteral("click the box"),
                  [&] {
                      // Judged after the dialog closed; the box starts
                      // from its first entry again for the focused wheel.
                      afterRolling = box->currentText();
                      box->setCurrentIndex(0);
                      x.click(x11Center(box));
                  })
            .waitUntil(QStringLiteral("its list open"), [] { return QApplication::activePopupWidget() != nullptr; })
            .then(QStringLiteral("Escape"), [&] { x.tap(X11Driver::Escape); })
            .waitUntil(QStringLiteral("the list closed, the box focused"),
                       [&] { return !QApplication::activePopupWidget() && box->hasFocus(); })
            .then(QStringLiteral("wheel down over the focused box"), [&] { x.wheel(x11Center(box), -1); })
            .waitUntil(QStringLiteral("the box moved to its second entry"), [&] { return box->currentIndex() == 1; })
            .then(QStringLiteral("cancel the dialog"), [&] { dialog->reject(); })
            .waitUntil(QStringLiteral("the dialog closed"), [&] { return x11NothingOpen(x); });
        QVERIFY2(script.run(), qPrintable(script.error()));
        QCOMPARE(afterRolling, QStringLiteral("転送しない"));
        QVERIFY(window->reservationStore()->items().isEmpty());
    }

private:
    // The main window with one reservation made as a paste in reservation
    // mode makes it, on the dock's reservation page, and the reservation
    // selected there with a click.
    void openSelectedReservation(X11WheelPage *page)
    {
        openReservationPage(page);
        if (!QTest::currentTestFailed())
            selectTheReservation(page->x, *page);
    }

    // The main window as the program opens it on a fresh profile, the
    // driver ready to send the user's input.
    void openWindow(X11WheelPage *page)
    {
        QVERIFY2(page->x.isOpen(), qPrintable(page->x.error()));
        x11StoreStartSettings(QStringLiteral("ja"));
        page->window = x11ShownMainWindow();
        QVERIFY(page->window);
    }

    void openReservationPage(X11WheelPage *page)
    {
        const X11Tree &tree = page->tree;
        openWindow(page);
        if (QTest::currentTestFailed())
            return;
        page->window->onTransferReservationRequested({tree.path() + QStringLiteral("/a.ts")},
                                                     tree.path() + QStringLiteral("/x"), TransferOperation::Copy);
        QCOMPARE(page->window->reservationStore()->items().size(), 1);
        QTRY_VERIFY(page->window->toolPanelDock()->isVisible() && page->window->reservationPanel());
        QCOMPARE(page->window->toolPanelWidget()->currentTab(), ToolPanelWidget::TransferReservation);
        page->panel = page->window->reservationPanel();
        for (QScrollArea *area : page->window->toolPanelWidget()->findChildren<QScrollArea *>()) {
            if (area->widget() == page->panel)
                page->area = area;
        }
        page->conflict = page->panel->findChild<QComboBox *>(QStringLiteral("TransferReservationDetailConflictCombo"));
        page->postAction = page->panel->findChild<QComboBox *>(QStringLiteral("TransferReservationPostActionCombo"));
        page->summary = page->panel->findChild<QLabel *>(QStringLiteral("TransferReservationDetailSummary"));
        QVERIFY(page->area && page->conflict && page->postAction && page->summary);
        QTRY_VERIFY(page->area->isVisible() && page->area->viewport()->height() > 0);
        QCOMPARE(x11WheelStoredPolicy(*page), TransferConflictPolicy::Skip);
        QCOMPARE(page->panel->postAction(), TransferPostAction::None);
    }

    // A click on the reservation's row, as the user selects it.
    void selectTheReservation(X11Driver &x, X11WheelPage &page)
    {
        auto *list = page.panel->findChild<QListWidget *>(QStringLiteral("TransferReservationList"));
        QVERIFY(list);
        page.area->ensureWidgetVisible(list);
        QPoint row;
        QTRY_VERIFY((row = x11WheelFirstRowPoint(list),
                     !row.isNull() && page.area->viewport()->rect().contains(page.area->viewport()->mapFromGlobal(row))));
        // The panel selects its only reservation by itself: the click is
        // waited for too, or it could land after the page scrolled, on
        // whatever box is then under it.
        const X11EventCount released(list, QEvent::MouseButtonRelease);
        X11Script script;
        script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); })
            .then(QStringLiteral("click the reservation"), [&] { x.click(x11WheelFirstRowPoint(list)); })
            .waitUntil(QStringLiteral("the click on the list arrived, the reservation selected"), [&] {
                return released.count > 0 && page.panel->currentReservationIndex() == 0 && page.conflict->isEnabled();
            });
        QVERIFY2(script.run(), qPrintable(script.error()));
        QTRY_VERIFY(page.summary->text().contains(x11WheelSummaryLine(TransferConflictPolicy::Skip)));
    }
};

PELMORA_TEST_MAIN_ON_X11(TestX11Wheel)
#include "tst_x11wheel.moc"

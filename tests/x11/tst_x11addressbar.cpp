#include "X11Fixture.h"

#include <QToolButton>

// The address bar on a real X server, with real clicks and keys: a path is
// typed into the bar and sent with Return, then the panel moves on (the
// toolbar's up button, Alt+Up, Alt+Left, Alt+Right). After every move the
// bar shows the folder the list shows, also once the user clicks in the
// list.
namespace {

enum AddressMove { MoveByUpButton, MoveByAltUp, MoveBackAndForth };

} // namespace

class TestX11AddressBar : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { X11Script::closeEverythingOpen(); }

    void barShowsTheListedFolder_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("move");
        QTest::newRow("toolbar up, ja") << "ja" << int(MoveByUpButton);
        QTest::newRow("toolbar up, en") << "en" << int(MoveByUpButton);
        QTest::newRow("Alt+Up, ja") << "ja" << int(MoveByAltUp);
        QTest::newRow("Alt+Up, en") << "en" << int(MoveByAltUp);
        QTest::newRow("Alt+Left and Alt+Right, ja") << "ja" << int(MoveBackAndForth);
    }

    void barShowsTheListedFolder()
    {
        QFETCH(QString, language);
        QFETCH(int, move);
        x11StoreStartSettings(language);
        X11Tree tree;
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        X11MenuWatch noToolTips;
        FilePanel *panel = window->panelManager()->activePanel();
        QVERIFY(panel);
        panel->navigateTo(tree.path());
        QTRY_COMPARE(panel->currentPath(), tree.path());
        QLineEdit *address = x11AddressBar(panel);
        QVERIFY(address);
        QTRY_VERIFY(address->isVisible() && address->width() > 0);
        auto *upButton = panel->findChild<QToolButton *>(QStringLiteral("PanelUpButton"));
        QVERIFY(upButton && upButton->isVisible());

        const QString deep = tree.path() + QStringLiteral("/x/a/b/c");
        const QString up = tree.path() + QStringLiteral("/x/a/b");
        // The panel lists `folder` and the bar says so.
        const auto shows = [&](const QString &folder) {
            return panel->currentPath() == folder && address->text() == QDir::toNativeSeparators(folder);
        };
        bool typed = true;

        X11Script script;
        script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); })
            .then(QStringLiteral("click the address bar"), [&] { x.click(x11Center(address)); })
            .waitUntil(QStringLiteral("the bar has the focus"), [&] { return address->hasFocus(); })
            .then(QStringLiteral("type the path and Return"),
                  [&] {
                      typed = x.tap('a', Qt::ControlModifier) && x.type(deep) && x.tap(X11Driver::Return);
                  })
            .waitUntil(QStringLiteral("the typed folder listed"), [&] { return !typed || shows(deep); });
        switch (move) {
        case MoveByUpButton:
            script.then(QStringLiteral("click up"), [&] { x.click(x11Center(upButton)); });
            break;
        case MoveByAltUp:
            script.then(QStringLiteral("Alt+Up"), [&] { x.tap(X11Driver::Up, Qt::AltModifier); });
            break;
        case MoveBackAndForth:
            script.then(QStringLiteral("Alt+Up"), [&] { x.tap(X11Driver::Up, Qt::AltModifier); })
                .waitUntil(QStringLiteral("the parent shown"), [&] { return shows(up); })
                .then(QStringLiteral("Alt+Left"), [&] { x.tap(X11Driver::Left, Qt::AltModifier); })
                .waitUntil(QStringLiteral("the typed folder shown again"), [&] { return shows(deep); })
                .then(QStringLiteral("Alt+Right"), [&] { x.tap(X11Driver::Right, Qt::AltModifier); });
            break;
        }
        QAbstractItemView *view = nullptr;
        QPoint inList;
        script.waitUntil(QStringLiteral("the parent shown"), [&] { return shows(up); })
            .waitUntil(QStringLiteral("the parent's folder c listed"),
                       [&] {
                           view = panel->currentItemView();
                           inList = x11RowPoint(view, QStringLiteral("c"));
                           return !inList.isNull();
                       })
            .then(QStringLiteral("click in the list"), [&] { x.click(inList); })
            .waitUntil(QStringLiteral("the list has the focus, the bar the listed folder"),
                       [&] { return view->hasFocus() && shows(up); });
        QVERIFY2(script.run(), qPrintable(script.error()));
        QVERIFY2(typed, qPrintable(x.error()));
        QCOMPARE(address->text(), QDir::toNativeSeparators(up));
    }
};

PELMORA_TEST_MAIN_ON_X11(TestX11AddressBar)
#include "tst_x11addressbar.moc"

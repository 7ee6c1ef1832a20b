#include "TestSupport.h"

#include "app/IconSizeSettings.h"
#include "mainwindow/QuickActionBar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QSet>
#include <QToolButton>

namespace {
QList<QFrame *> barSeparators(const QuickActionBar &bar)
{
    QList<QFrame *> separators;
    for (const QuickActionBar::Group &group : bar.groups()) {
        if (group.separator)
            separators << group.separator;
    }
    return separators;
}

// Three groups: a b | c d | e.
void fillThreeGroups(QuickActionBar &bar, int *clicks)
{
    bar.beginGroup();
    bar.addActionButton(QStringLiteral("a"), QStringLiteral("A"), [clicks]() { ++*clicks; });
    bar.addActionButton(QStringLiteral("b"), QStringLiteral("B"), {});
    bar.beginGroup();
    bar.addActionButton(QStringLiteral("c"), QStringLiteral("C"), {});
    bar.addCheckableButton(QStringLiteral("d"), QStringLiteral("D"), {});
    bar.beginGroup();
    bar.addActionButton(QStringLiteral("e"), QStringLiteral("E"), {});
}
} // namespace

class TestQuickActionBar : public QObject
{
    Q_OBJECT
private slots:
    void buttonsAndGroups()
    {
        QuickActionBar bar;
        int clicks = 0;
        // The first button makes the first group itself, without a line.
        QToolButton *first = bar.addActionButton(QStringLiteral("a"), QStringLiteral("A"), [&clicks]() { ++clicks; });
        QCOMPARE(bar.groups().size(), 1);
        QVERIFY(barSeparators(bar).isEmpty());
        QCOMPARE(first->objectName(), QStringLiteral("QuickAction_a"));
        QCOMPARE(first->toolTip(), QStringLiteral("A"));
        QCOMPARE(first->accessibleName(), QStringLiteral("A"));
        QVERIFY(first->autoRaise());
        first->click();
        QCOMPARE(clicks, 1);
        QVERIFY(!bar.button(QStringLiteral("never")));
        QToolButton *checkable = bar.addCheckableButton(QStringLiteral("p"), QStringLiteral("P"), {});
        QVERIFY(checkable->isCheckable());
        checkable->click();
        // A second button with an id takes the lookup; both stay.
        QToolButton *again = bar.addActionButton(QStringLiteral("a"), QStringLiteral("A2"), {});
        QCOMPARE(bar.button(QStringLiteral("a")), again);
        QCOMPARE(bar.visibleActionCount(), 3);
        int styled = 0;
        bar.updateButtonAppearance([&styled](QToolButton *, const QString &id, const QString &) {
            styled += id == QLatin1String("a") ? 1 : 0;
        });
        QCOMPARE(styled, 2);
    }

    void separatorsFollowTheGroups_data()
    {
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QList<bool>>("separators");
        QTest::addColumn<int>("visible");
        QTest::newRow("all shown") << QStringList() << QList<bool>{true, true} << 5;
        QTest::newRow("middle hidden") << QStringList{QStringLiteral("c"), QStringLiteral("d")} << QList<bool>{false, false} << 3;
        QTest::newRow("last hidden") << QStringList{QStringLiteral("e")} << QList<bool>{true, false} << 4;
        QTest::newRow("first hidden") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QList<bool>{false, true} << 3;
        QTest::newRow("one of the middle") << QStringList{QStringLiteral("c")} << QList<bool>{true, true} << 4;
        QTest::newRow("everything hidden")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")}
            << QList<bool>{false, false} << 0;
    }

    void separatorsFollowTheGroups()
    {
        QFETCH(QStringList, hidden);
        QFETCH(QList<bool>, separators);
        QFETCH(int, visible);
        QuickActionBar bar;
        int clicks = 0;
        fillThreeGroups(bar, &clicks);
        bar.show();
        bar.applyActionVisibility([&hidden](const QString &id) { return !hidden.contains(id); });
        QCOMPARE(bar.visibleActionCount(), visible);
        const QList<QFrame *> lines = barSeparators(bar);
        QCOMPARE(lines.size(), 2);
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i)->isVisible(), separators.at(i));
        for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                                  QStringLiteral("e")})
            QCOMPARE(bar.button(id)->isVisible(), !hidden.contains(id));
    }

    void emptyGroupBetweenTwoLines()
    {
        QuickActionBar bar;
        bar.addActionButton(QStringLiteral("a"), QStringLiteral("A"), {});
        bar.beginGroup();
        bar.beginGroup();
        bar.addActionButton(QStringLiteral("b"), QStringLiteral("B"), {});
        bar.show();
        bar.applyActionVisibility([](const QString &) { return true; });
        const QList<QFrame *> lines = barSeparators(bar);
        QCOMPARE(lines.size(), 2);
        QVERIFY(!lines.at(0)->isVisible());
        QVERIFY(!lines.at(1)->isVisible());
    }

    void metricsFollowTheIconSizes()
    {
        IconSizeSettings *settings = IconSizeSettings::instance();
        const IconSizeConfig before = settings->current();
        QuickActionBar bar;
        int clicks = 0;
        fillThreeGroups(bar, &clicks);
        QFrame *line = barSeparators(bar).first();
        QCOMPARE(line->height(), before.mainToolbarIcon);
        QCOMPARE(line->width(), 1);

        IconSizeConfig bigger = before;
        bigger.mainToolbarIcon = 40;
        bigger.mainToolbarButton = 56;
        settings->setCurrent(bigger, false);
        bar.applyLayoutMetrics();
        const int padding = IconSizeSettings::paddingFor(40, 56);
        QCOMPARE(bar.barLayout()->contentsMargins(), QMargins(0, padding, 0, padding));
        QCOMPARE(bar.barLayout()->spacing(), IconSizeSettings::spacingForButton(56));
        QCOMPARE(barSeparators(bar).first(), line); // changed in place
        QCOMPARE(line->maximumHeight(), 40);
        settings->setCurrent(before, false);
    }
};

PELMORA_TEST_MAIN(TestQuickActionBar)
#include "tst_quickactionbar.moc"

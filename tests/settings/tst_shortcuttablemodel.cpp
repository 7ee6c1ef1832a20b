#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "settings/AppShortcutManager.h"
#include "settings/ShortcutTableModel.h"

#include <QAbstractItemModelTester>
#include <QColor>

class TestShortcutTableModel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void modelTesterRunsClean();
    void shapeAndHeaders();
    void cellData();
    void conflictMarks();
    void setDataRules();
    void rowCommands();
    void reloadClearsConflictsAndReadsRegistry();

private:
    static int rowOf(const ShortcutTableModel &model, const QString &id);
};

static QKeySequence modelKey(const char *portable)
{
    return QKeySequence::fromString(QString::fromLatin1(portable), QKeySequence::PortableText);
}

int TestShortcutTableModel::rowOf(const ShortcutTableModel &model, const QString &id)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.commandIdAt(row) == id)
            return row;
    }
    return -1;
}

void TestShortcutTableModel::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("shortcutmodel"));
    AppSettingsStore::reload();
    AppShortcutManager::instance().loadFromSettings();
}

void TestShortcutTableModel::modelTesterRunsClean()
{
    ShortcutTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 55);
    const int rename = rowOf(model, QStringLiteral("file.rename"));
    QVERIFY(model.setData(model.index(rename, 2), QVariant::fromValue(modelKey("Ctrl+R")), Qt::EditRole));
    model.setConflictCommandIds({QStringLiteral("file.rename")});
    model.clearRowShortcut(rename);
    model.resetRowToDefault(rename);
    model.setData(model.index(0, 2), QVariant::fromValue(modelKey("Ctrl+Alt+Q")), Qt::EditRole);
    model.resetAllToDefaults();
    model.reloadRows();
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::ToolTipRole), int(Qt::BackgroundRole), ShortcutTableModel::CommandIdRole})
                model.index(row, column).data(role);
}

void TestShortcutTableModel::shapeAndHeaders()
{
    ShortcutTableModel model;
    QCOMPARE(model.columnCount(), 6);
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    const QStringList headers = {QStringLiteral("機能"), QStringLiteral("カテゴリ"), QStringLiteral("ショートカット"), QStringLiteral("既定値"),
                                 QStringLiteral("説明")};
    for (int section = 0; section < 5; ++section)
        QCOMPARE(model.headerData(section, Qt::Horizontal).toString(), headers.at(section));
    QVERIFY(!model.headerData(5, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    QCOMPARE(model.flags(model.index(0, 2)), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
    QCOMPARE(model.flags(model.index(0, 3)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
    QCOMPARE(model.commandIdAt(-1), QString());
    QCOMPARE(model.commandIdAt(model.rowCount()), QString());
    QVERIFY(!model.data(model.index(0, 0).sibling(99, 0)).isValid());
}

void TestShortcutTableModel::cellData()
{
    ShortcutTableModel model;
    const int quit = rowOf(model, QStringLiteral("app.quit"));
    const int search = rowOf(model, QStringLiteral("tool.search"));
    const int send = rowOf(model, QStringLiteral("network.send"));
    QCOMPARE(model.index(quit, 0).data().toString(), QStringLiteral("終了"));
    QCOMPARE(model.index(quit, 1).data().toString(), QStringLiteral("アプリ"));
    QCOMPARE(model.index(quit, 2).data().toString(), QString());
    QCOMPARE(model.index(quit, 2).data(Qt::ToolTipRole).toString(), QString());
    QCOMPARE(model.index(quit, 3).data().toString(), QString());
    QVERIFY(!model.index(quit, 5).data().isValid());
    QCOMPARE(model.index(search, 1).data().toString(), QStringLiteral("ツール"));
    QCOMPARE(model.index(search, 2).data().toString(), modelKey("Ctrl+F").toString(QKeySequence::NativeText));
    QCOMPARE(model.index(search, 2).data(Qt::EditRole).value<QKeySequence>(), modelKey("Ctrl+F"));
    QVERIFY(!model.index(search, 3).data(Qt::EditRole).isValid());
    QCOMPARE(model.index(search, 4).data(Qt::ToolTipRole), model.index(search, 4).data());
    QCOMPARE(model.index(send, 1).data().toString(), QStringLiteral("network"));
    QCOMPARE(model.index(send, 3).data(ShortcutTableModel::CommandIdRole).toString(), QStringLiteral("network.send"));
    QVERIFY(!model.index(search, 0).data(Qt::DecorationRole).isValid());
}

void TestShortcutTableModel::conflictMarks()
{
    ShortcutTableModel model;
    const int rename = rowOf(model, QStringLiteral("file.rename"));
    const int quit = rowOf(model, QStringLiteral("app.quit"));
    QSignalSpy data(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy sequence(&model, &ShortcutTableModel::shortcutSequenceChanged);

    model.setConflictCommandIds({QStringLiteral("file.rename")});
    QCOMPARE(data.count(), 1);
    QCOMPARE(data.first().at(0).toModelIndex(), model.index(0, 2));
    QCOMPARE(data.first().at(1).toModelIndex(), model.index(model.rowCount() - 1, 2));
    QCOMPARE(data.first().at(2).value<QList<int>>(), (QList<int>{Qt::BackgroundRole, Qt::ToolTipRole}));
    QCOMPARE(sequence.count(), 0);
    for (int column = 0; column < 6; ++column)
        QCOMPARE(model.index(rename, column).data(Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0xF4, 0xE5));
    QVERIFY(!model.index(quit, 0).data(Qt::BackgroundRole).isValid());
    QCOMPARE(model.index(rename, 2).data(Qt::ToolTipRole).toString(), QStringLiteral("このショートカットは他の機能と重複しています。"));
    QCOMPARE(model.index(rename, 0).data(Qt::ToolTipRole), model.index(rename, 0).data());

    model.setConflictCommandIds({QStringLiteral("file.rename")});
    QCOMPARE(data.count(), 1);
}

void TestShortcutTableModel::setDataRules()
{
    ShortcutTableModel model;
    const int rename = rowOf(model, QStringLiteral("file.rename"));
    QSignalSpy data(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy sequence(&model, &ShortcutTableModel::shortcutSequenceChanged);

    QVERIFY(!model.setData(model.index(rename, 0), QVariant::fromValue(modelKey("F9")), Qt::EditRole));
    QVERIFY(!model.setData(model.index(rename, 2), QVariant::fromValue(modelKey("F9")), Qt::DisplayRole));
    QVERIFY(!model.setData(QModelIndex(), QVariant::fromValue(modelKey("F9")), Qt::EditRole));
    QVERIFY(model.setData(model.index(rename, 2), QVariant::fromValue(modelKey("F2")), Qt::EditRole));
    QCOMPARE(data.count(), 0);
    QCOMPARE(sequence.count(), 0);

    QVERIFY(model.setData(model.index(rename, 2), QStringLiteral("Ctrl+R"), Qt::EditRole)); // converted from text
    QCOMPARE(model.sequences().value(QStringLiteral("file.rename")), modelKey("Ctrl+R"));
    QCOMPARE(data.count(), 1);
    QCOMPARE(data.first().at(0).toModelIndex(), model.index(rename, 2));
    QCOMPARE(data.first().at(2).value<QList<int>>(), (QList<int>{Qt::DisplayRole, Qt::EditRole}));
    QCOMPARE(sequence.count(), 1);
    // Nothing reaches the registry.
    QCOMPARE(AppShortcutManager::instance().sequenceFor(QStringLiteral("file.rename")), modelKey("F2"));
}

void TestShortcutTableModel::rowCommands()
{
    ShortcutTableModel model;
    const int quit = rowOf(model, QStringLiteral("app.quit"));
    const int rename = rowOf(model, QStringLiteral("file.rename"));
    const int help = rowOf(model, QStringLiteral("app.help"));
    QSignalSpy data(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy sequence(&model, &ShortcutTableModel::shortcutSequenceChanged);

    model.clearRowShortcut(quit);      // no key already
    model.resetRowToDefault(rename);   // at its default already
    model.resetAllToDefaults();        // every row at its default
    model.clearRowShortcut(-1);
    model.resetRowToDefault(model.rowCount());
    QCOMPARE(data.count(), 0);
    QCOMPARE(sequence.count(), 0);

    model.clearRowShortcut(rename);
    QCOMPARE(data.count(), 1);
    QCOMPARE(sequence.count(), 1);
    QVERIFY(model.sequences().value(QStringLiteral("file.rename")).isEmpty());
    model.resetRowToDefault(rename);
    QCOMPARE(model.sequences().value(QStringLiteral("file.rename")), modelKey("F2"));
    QCOMPARE(sequence.count(), 2);

    model.clearRowShortcut(rename);
    model.clearRowShortcut(help);
    data.clear();
    sequence.clear();
    model.resetAllToDefaults();
    QCOMPARE(data.count(), 1);
    QCOMPARE(data.first().at(0).toModelIndex(), model.index(0, 2));
    QCOMPARE(data.first().at(1).toModelIndex(), model.index(model.rowCount() - 1, 2));
    QCOMPARE(sequence.count(), 1);
    QCOMPARE(model.sequences().value(QStringLiteral("app.help")), modelKey("F1"));
}

void TestShortcutTableModel::reloadClearsConflictsAndReadsRegistry()
{
    AppShortcutManager::instance().setUserSequence(QStringLiteral("app.quit"), modelKey("Ctrl+Q"));
    ShortcutTableModel model;
    model.setConflictCommandIds({QStringLiteral("app.quit")});
    model.clearRowShortcut(rowOf(model, QStringLiteral("app.quit")));
    model.reloadRows();
    QVERIFY(model.conflictCommandIds().isEmpty());
    QCOMPARE(model.sequences().value(QStringLiteral("app.quit")), modelKey("Ctrl+Q"));
    QHash<QString, QKeySequence> expected = AppShortcutManager::instance().userSequences();
    QCOMPARE(model.sequences(), expected);
}

PELMORA_TEST_MAIN(TestShortcutTableModel)
#include "tst_shortcuttablemodel.moc"

#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "settings/AppShortcutManager.h"
#include "settings/SettingsAccessors.h"

#include <QAction>
#include <QKeyEvent>

class TestAppShortcutManager : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void builtinDefaults_data();
    void builtinDefaults();
    void builtinTable();
    void registerBuiltinsTwiceChangesNothing();
    void registerDefinitionKeepsCurrentSequence();
    void unknownIds();
    void visibleOrder();

    void loadStoredKeys();
    void migration_data();
    void migration();
    void migrationRunsOnce();
    void saveWritesEveryCommandAndReloads();
    void memoryOnlyChanges();

    void bindingAndApply();
    void matchesCommand_data();
    void matchesCommand();

    void conflicts();
    void conflictsIgnored_data();
    void conflictsIgnored();
    void handEditedConflictReportedOnLoad();

    void legacyShortcutQuery_data();
    void legacyShortcutQuery();
};

static QKeySequence key(const char *portable)
{
    return QKeySequence::fromString(QString::fromLatin1(portable), QKeySequence::PortableText);
}

static QStringList words(const char *spaceSeparated)
{
    return QString::fromUtf8(spaceSeparated).split(QLatin1Char(' '));
}

void TestAppShortcutManager::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("shortcuts"));
    AppSettingsStore::reload();
}

void TestAppShortcutManager::builtinDefaults_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("portable");
    const QList<QPair<const char *, const char *>> rows = {
        {"file.copy", "Ctrl+C"},       {"file.cut", "Ctrl+X"},          {"file.paste", "Ctrl+V"},
        {"file.delete", "Del"},        {"file.rename", "F2"},           {"file.newFolder", "Ctrl+Shift+N"},
        {"file.selectAll", "Ctrl+A"},  {"navigation.back", "Alt+Left"}, {"navigation.forward", "Alt+Right"},
        {"navigation.up", "Alt+Up"},   {"navigation.refresh", "F5"},    {"panel.add", "Ctrl+T"},
        {"panel.next", "Ctrl+Tab"},    {"panel.previous", "Ctrl+Shift+Tab"},
        {"view.cycleLayout", "Ctrl+Shift+L"}, {"tool.search", "Ctrl+F"}, {"app.settings", "Ctrl+,"},
        {"app.help", "F1"},            {"app.quit", ""},                {"network.settings", ""},
    };
    for (const auto &row : rows)
        QTest::newRow(row.first) << QString::fromLatin1(row.first) << QString::fromLatin1(row.second);
}

void TestAppShortcutManager::builtinDefaults()
{
    QFETCH(QString, id);
    QFETCH(QString, portable);
    AppShortcutManager registry;
    registry.registerBuiltinDefinitions();
    QCOMPARE(registry.defaultSequenceFor(id).toString(QKeySequence::PortableText), portable);
    QCOMPARE(registry.sequenceFor(id), registry.defaultSequenceFor(id));
}

void TestAppShortcutManager::builtinTable()
{
    AppShortcutManager registry;
    registry.registerBuiltinDefinitions();
    const QList<const ShortcutDefinition *> all = registry.visibleDefinitions();
    QCOMPARE(all.size(), 55);
    QStringList keyEvent;
    int withoutKey = 0;
    for (const ShortcutDefinition *definition : all) {
        QCOMPARE(definition->scope, 0);
        QVERIFY(definition->visible);
        QVERIFY(!definition->label.isEmpty());
        QVERIFY(!definition->description.isEmpty());
        QVERIFY(definition->id.startsWith(definition->category + QLatin1Char('.')));
        if (definition->handledByKeyEvent)
            keyEvent.append(definition->id);
        if (definition->defaultSequence.isEmpty())
            ++withoutKey;
    }
    keyEvent.sort();
    QCOMPARE(keyEvent, (words("file.copy file.cut file.delete file.paste file.selectAll")));
    QCOMPARE(withoutKey, 37);
    // Ctrl+Shift+Tab is Tab with two modifiers, not Backtab.
    QCOMPARE(registry.defaultSequenceFor(QStringLiteral("panel.previous"))[0].key(), Qt::Key_Tab);
    QCOMPARE(registry.definitionFor(QStringLiteral("file.rename"))->label, QStringLiteral("名前の変更"));
}

void TestAppShortcutManager::registerBuiltinsTwiceChangesNothing()
{
    AppShortcutManager registry;
    registry.registerBuiltinDefinitions();
    registry.setUserSequence(QStringLiteral("file.rename"), key("Ctrl+R"));
    registry.registerBuiltinDefinitions();
    QCOMPARE(registry.visibleDefinitions().size(), 55);
    QCOMPARE(registry.sequenceFor(QStringLiteral("file.rename")), key("Ctrl+R"));
}

void TestAppShortcutManager::registerDefinitionKeepsCurrentSequence()
{
    AppShortcutManager registry;
    registry.registerBuiltinDefinitions();
    registry.setUserSequence(QStringLiteral("file.rename"), key("Ctrl+R"));
    ShortcutDefinition replaced{QStringLiteral("file.rename"), QStringLiteral("tool"), QStringLiteral("Other"), key("F9"), 0, true, false,
                                QStringLiteral("desc")};
    registry.registerDefinition(replaced);
    QCOMPARE(registry.definitionFor(QStringLiteral("file.rename"))->category, QStringLiteral("tool"));
    QCOMPARE(registry.defaultSequenceFor(QStringLiteral("file.rename")), key("F9"));
    QCOMPARE(registry.sequenceFor(QStringLiteral("file.rename")), key("Ctrl+R"));

    ShortcutDefinition fresh{QStringLiteral("x.none"), QStringLiteral("x"), QStringLiteral("None"), QKeySequence(), 0, true, false, QString()};
    registry.registerDefinition(fresh);
    QVERIFY(registry.isCommandAvailable(QStringLiteral("x.none")));
    QVERIFY(registry.sequenceFor(QStringLiteral("x.none")).isEmpty());
}

void TestAppShortcutManager::unknownIds()
{
    AppShortcutManager registry;
    QVERIFY(registry.visibleDefinitions().isEmpty());
    registry.registerBuiltinDefinitions();
    const QString unknown = QStringLiteral("file.nothing");
    QVERIFY(!registry.definitionFor(unknown));
    QVERIFY(!registry.isCommandAvailable(unknown));
    registry.setUserSequence(unknown, key("Ctrl+K"));
    QVERIFY(registry.sequenceFor(unknown).isEmpty());
    QVERIFY(registry.readStoredSequence(unknown).isEmpty());
    QVERIFY(registry.defaultSequenceFor(unknown).isEmpty());
    QVERIFY(!registry.userSequences().contains(unknown));
}

void TestAppShortcutManager::visibleOrder()
{
    AppShortcutManager registry;
    registry.registerBuiltinDefinitions();
    QStringList categories;
    QStringList appLabels;
    for (const ShortcutDefinition *definition : registry.visibleDefinitions()) {
        if (categories.isEmpty() || categories.last() != definition->category)
            categories.append(definition->category);
        if (definition->category == QLatin1String("app"))
            appLabels.append(definition->label);
    }
    QCOMPARE(categories, (words("app archive file navigation network panel sort tool transfer view")));
    QCOMPARE(appLabels, (QStringList{QStringLiteral("ヘルプ"), QStringLiteral("終了"), QStringLiteral("設定")}));
}

void TestAppShortcutManager::loadStoredKeys()
{
    AppSettingsStore::setValue(QStringLiteral("shortcuts/file.rename"), QString());
    AppSettingsStore::setValue(QStringLiteral("shortcuts/file.newFolder"), QStringLiteral("Ctrl+Alt+N"));
    AppShortcutManager registry;
    registry.loadFromSettings();
    QVERIFY(registry.sequenceFor(QStringLiteral("file.rename")).isEmpty());
    QCOMPARE(registry.sequenceDisplayText(QStringLiteral("file.rename")), QString());
    QCOMPARE(registry.sequenceFor(QStringLiteral("file.newFolder")), key("Ctrl+Alt+N"));
    QCOMPARE(registry.defaultSequenceFor(QStringLiteral("file.newFolder")), key("Ctrl+Shift+N"));
    QCOMPARE(registry.sequenceFor(QStringLiteral("navigation.refresh")), key("F5"));
    QCOMPARE(registry.defaultSequenceDisplayText(QStringLiteral("navigation.refresh")), QStringLiteral("F5"));

    QAction action;
    registry.bindAction(QStringLiteral("file.rename"), &action);
    action.setShortcut(key("F12"));
    registry.applyAll();
    QVERIFY(action.shortcut().isEmpty());
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QVERIFY(!registry.matchesCommand(QStringLiteral("file.rename"), &f2));
}

void TestAppShortcutManager::migration_data()
{
    QTest::addColumn<QString>("legacyKey");
    QTest::addColumn<QString>("id");
    QTest::newRow("copy") << "shortcuts/copy" << "file.copy";
    QTest::newRow("cut") << "shortcuts/cut" << "file.cut";
    QTest::newRow("paste") << "shortcuts/paste" << "file.paste";
    QTest::newRow("delete") << "shortcuts/delete" << "file.delete";
    QTest::newRow("rename") << "shortcuts/rename" << "file.rename";
    QTest::newRow("refresh") << "shortcuts/refresh" << "navigation.refresh";
    QTest::newRow("addPanel") << "shortcuts/addPanel" << "panel.add";
}

void TestAppShortcutManager::migration()
{
    QFETCH(QString, legacyKey);
    QFETCH(QString, id);
    AppSettingsStore::setValue(legacyKey, QStringLiteral("Ctrl+Alt+R"));
    // A legacy value overrides whatever the new key holds.
    AppSettingsStore::setValue(AppShortcutManager::settingsKeyFor(id), QStringLiteral("F11"));
    AppShortcutManager registry;
    registry.loadFromSettings();
    QCOMPARE(registry.sequenceFor(id), key("Ctrl+Alt+R"));
    QVERIFY(AppSettingsStore::reload()); // the file was saved
    QCOMPARE(AppSettingsStore::value(AppShortcutManager::settingsKeyFor(id)).toString(), QStringLiteral("Ctrl+Alt+R"));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("shortcuts/migratedToRegistry")).toBool(), true);
    QCOMPARE(AppSettingsStore::value(legacyKey).toString(), QStringLiteral("Ctrl+Alt+R"));
}

void TestAppShortcutManager::migrationRunsOnce()
{
    const QString file = AppDataPaths::appSettingsFilePath();
    AppShortcutManager first;
    first.loadFromSettings();
    QVERIFY(QFile::exists(file));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("shortcuts/migratedToRegistry")).toBool(), true);

    // Later legacy values are not read; the second load writes nothing.
    AppSettingsStore::setValue(QStringLiteral("shortcuts/copy"), QStringLiteral("Ctrl+K"));
    QVERIFY(QFile::remove(file));
    AppShortcutManager second;
    second.loadFromSettings();
    QCOMPARE(second.sequenceFor(QStringLiteral("file.copy")), key("Ctrl+C"));
    QVERIFY(!QFile::exists(file));
}

void TestAppShortcutManager::saveWritesEveryCommandAndReloads()
{
    AppShortcutManager registry;
    registry.loadFromSettings();
    registry.setUserSequence(QStringLiteral("file.rename"), QKeySequence());
    registry.setUserSequence(QStringLiteral("app.quit"), key("Ctrl+Q"));
    registry.setUserSequence(QStringLiteral("panel.previous"), key("Ctrl+Shift+Tab"));
    registry.saveToSettings();

    QVERIFY(AppSettingsStore::reload());
    for (const ShortcutDefinition *definition : registry.visibleDefinitions())
        QVERIFY2(AppSettingsStore::contains(AppShortcutManager::settingsKeyFor(definition->id)), qPrintable(definition->id));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("shortcuts/file.rename")).toString(), QString());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("shortcuts/app.quit")).toString(), QStringLiteral("Ctrl+Q"));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("shortcuts/file.newFile")).toString(), QString());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("shortcuts/app.settings")).toString(), QStringLiteral("Ctrl+,"));

    AppShortcutManager reloaded;
    reloaded.loadFromSettings();
    QCOMPARE(reloaded.userSequences(), registry.userSequences());
}

void TestAppShortcutManager::memoryOnlyChanges()
{
    AppShortcutManager registry;
    registry.loadFromSettings();
    QAction action;
    registry.bindAction(QStringLiteral("panel.add"), &action);
    registry.applyAll();
    QCOMPARE(action.shortcut(), key("Ctrl+T"));
    registry.setUserSequence(QStringLiteral("panel.add"), key("Ctrl+N"));
    QCOMPARE(action.shortcut(), key("Ctrl+T"));
    QVERIFY(!AppSettingsStore::contains(QStringLiteral("shortcuts/panel.add")));
    registry.resetToDefault(QStringLiteral("panel.add"));
    QCOMPARE(registry.sequenceFor(QStringLiteral("panel.add")), key("Ctrl+T"));
    registry.setUserSequence(QStringLiteral("app.help"), QKeySequence());
    registry.resetAllToDefaults();
    QCOMPARE(registry.sequenceFor(QStringLiteral("app.help")), key("F1"));
}

void TestAppShortcutManager::bindingAndApply()
{
    AppShortcutManager registry;
    registry.loadFromSettings();
    QSignalSpy changed(&registry, &AppShortcutManager::shortcutsChanged);

    QAction copy;
    copy.setShortcut(key("F3"));
    auto *rename = new QAction;
    registry.bindAction(QStringLiteral("file.copy"), &copy);
    registry.bindAction(QStringLiteral("file.rename"), rename);
    registry.bindAction(QStringLiteral("not.registered"), rename);
    QCOMPARE(registry.actionFor(QStringLiteral("file.rename")), rename);
    registry.applyAll();
    QCOMPARE(changed.count(), 1);
    QVERIFY(copy.shortcut().isEmpty());
    QCOMPARE(copy.shortcutContext(), Qt::WindowShortcut);
    QCOMPARE(rename->shortcut(), key("F2"));
    QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(registry.matchesCommand(QStringLiteral("file.copy"), &ctrlC));

    delete rename;
    QVERIFY(!registry.actionFor(QStringLiteral("file.rename")));
    registry.bindAction(QStringLiteral("file.copy"), nullptr);
    QVERIFY(!registry.actionFor(QStringLiteral("file.copy")));
    registry.applyAll();
    QCOMPARE(changed.count(), 2);

    AppShortcutManager empty;
    QSignalSpy emptyChanged(&empty, &AppShortcutManager::shortcutsChanged);
    empty.applyAll();
    QCOMPARE(emptyChanged.count(), 1);
}

void TestAppShortcutManager::matchesCommand_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("expected");
    QTest::newRow("ctrl+c copy") << "file.copy" << int(Qt::Key_C) << int(Qt::ControlModifier) << true;
    QTest::newRow("ctrl+shift+c not copy") << "file.copy" << int(Qt::Key_C) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
    QTest::newRow("c not copy") << "file.copy" << int(Qt::Key_C) << int(Qt::NoModifier) << false;
    QTest::newRow("del delete") << "file.delete" << int(Qt::Key_Delete) << int(Qt::NoModifier) << true;
    QTest::newRow("ctrl+a select all") << "file.selectAll" << int(Qt::Key_A) << int(Qt::ControlModifier) << true;
    QTest::newRow("unregistered") << "file.none" << int(Qt::Key_C) << int(Qt::ControlModifier) << false;
    QTest::newRow("no key never matches") << "app.quit" << int(Qt::Key_unknown) << int(Qt::NoModifier) << false;
}

void TestAppShortcutManager::matchesCommand()
{
    QFETCH(QString, id);
    QFETCH(int, keyCode);
    QFETCH(int, modifiers);
    QFETCH(bool, expected);
    AppShortcutManager registry;
    registry.loadFromSettings();
    QKeyEvent event(QEvent::KeyPress, keyCode, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(registry.matchesCommand(id, &event), expected);
    QVERIFY(!registry.matchesCommand(id, nullptr));
}

void TestAppShortcutManager::conflicts()
{
    AppShortcutManager registry;
    registry.loadFromSettings();
    QHash<QString, QKeySequence> proposed = registry.userSequences();
    QVERIFY(registry.findConflicts(proposed).isEmpty());
    QVERIFY(registry.conflictMessages(proposed).isEmpty());

    proposed.insert(QStringLiteral("file.copyName"), key("F2"));
    const QStringList messages = registry.conflictMessages(proposed);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first() == QStringLiteral("F2 : 名前の変更 / 名前をコピー")
                 || messages.first() == QStringLiteral("F2 : 名前をコピー / 名前の変更"),
             qPrintable(messages.first()));

    proposed.insert(QStringLiteral("app.quit"), key("F2"));
    const QList<ShortcutConflictInfo> three = registry.findConflicts(proposed);
    QCOMPARE(three.size(), 1);
    QCOMPARE(three.first().sequenceText, QStringLiteral("F2"));
    QStringList ids = three.first().commandIds;
    ids.sort();
    QCOMPARE(ids, (words("app.quit file.copyName file.rename")));
    QCOMPARE(three.first().labels.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(three.first().labels.at(i), registry.definitionFor(three.first().commandIds.at(i))->label);
    QCOMPARE(registry.conflictMessages(proposed).first().count(QStringLiteral(" / ")), 2);

    // A first chord of a longer sequence is no conflict.
    QHash<QString, QKeySequence> chords = registry.userSequences();
    chords.insert(QStringLiteral("app.quit"), QKeySequence::fromString(QStringLiteral("F2, F3"), QKeySequence::PortableText));
    QVERIFY(registry.findConflicts(chords).isEmpty());
}

void TestAppShortcutManager::conflictsIgnored_data()
{
    QTest::addColumn<QString>("otherId");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("scope");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("sharedKey");
    QTest::newRow("unregistered") << "extra.command" << true << 0 << false << "F2";
    QTest::newRow("invisible") << "extra.command" << false << 0 << true << "F2";
    QTest::newRow("other scope") << "extra.command" << true << 3 << true << "F2";
    QTest::newRow("both without key") << "extra.command" << true << 0 << true << "";
}

void TestAppShortcutManager::conflictsIgnored()
{
    QFETCH(QString, otherId);
    QFETCH(bool, visible);
    QFETCH(int, scope);
    QFETCH(bool, registered);
    QFETCH(QString, sharedKey);
    AppShortcutManager registry;
    registry.registerBuiltinDefinitions();
    if (registered)
        registry.registerDefinition(ShortcutDefinition{otherId, QStringLiteral("extra"), QStringLiteral("Extra"), QKeySequence(), scope,
                                                       visible, false, QString()});
    const QKeySequence shared = QKeySequence::fromString(sharedKey, QKeySequence::PortableText);
    QHash<QString, QKeySequence> proposed{{QStringLiteral("file.rename"), shared}, {otherId, shared}};
    QVERIFY(registry.findConflicts(proposed).isEmpty());
}

void TestAppShortcutManager::handEditedConflictReportedOnLoad()
{
    // Two commands given F2 by hand in the settings file.
    AppSettingsStore::setValue(QStringLiteral("shortcuts/file.copyName"), QStringLiteral("F2"));
    AppSettingsStore::setValue(QStringLiteral("shortcuts/app.quit"), QStringLiteral("Ctrl+F"));
    AppShortcutManager registry;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Settings\\] shortcut conflict in stored keys: F2 .*kept on file.rename$")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Settings\\] shortcut conflict in stored keys: Ctrl\\+F .*kept on tool.search$")));
    registry.loadFromSettings();
    QCOMPARE(registry.loadedConflicts().size(), 2);
    QCOMPARE(registry.loadedConflictMessages().size(), 2);
    // The key stays with the command whose default it is; the other loses it.
    QCOMPARE(registry.sequenceFor(QStringLiteral("file.rename")), key("F2"));
    QVERIFY(registry.sequenceFor(QStringLiteral("file.copyName")).isEmpty());
    QCOMPARE(registry.sequenceFor(QStringLiteral("tool.search")), key("Ctrl+F"));
    QVERIFY(registry.sequenceFor(QStringLiteral("app.quit")).isEmpty());
    QVERIFY(registry.findConflicts(registry.userSequences()).isEmpty());
    // Nothing was rewritten in the store.
    QCOMPARE(AppSettingsStore::value(QStringLiteral("shortcuts/file.copyName")).toString(), QStringLiteral("F2"));

    // A store without conflicts reports none.
    AppSettingsStore::setValue(QStringLiteral("shortcuts/file.copyName"), QString());
    AppSettingsStore::setValue(QStringLiteral("shortcuts/app.quit"), QString());
    registry.loadFromSettings();
    QVERIFY(registry.loadedConflicts().isEmpty());
}

void TestAppShortcutManager::legacyShortcutQuery_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("portable");
    QTest::newRow("copy") << 0 << "Ctrl+C";
    QTest::newRow("cut") << 1 << "Ctrl+X";
    QTest::newRow("paste") << 2 << "Ctrl+V";
    QTest::newRow("delete") << 3 << "Del";
    QTest::newRow("rename stored") << 4 << "Ctrl+E";
    QTest::newRow("refresh") << 5 << "F5";
    QTest::newRow("add panel") << 6 << "Ctrl+T";
    QTest::newRow("out of range") << 7 << "";
    QTest::newRow("negative") << -1 << "";
}

void TestAppShortcutManager::legacyShortcutQuery()
{
    QFETCH(int, command);
    QFETCH(QString, portable);
    AppSettingsStore::setValue(QStringLiteral("shortcuts/file.rename"), QStringLiteral("Ctrl+E"));
    const QKeySequence sequence = SettingsAccessors::loadShortcut(static_cast<SettingsAccessors::ShortcutCommand>(command));
    QCOMPARE(sequence.toString(QKeySequence::PortableText), portable);
}

PELMORA_TEST_MAIN(TestAppShortcutManager)
#include "tst_appshortcutmanager.moc"

#include "settings/AppShortcutManager.h"

#include "app/AppSettingsStore.h"
#include "app/TextInputUtils.h"

#include <QAction>
#include <QMap>

#include <algorithm>

namespace {

const QString kShortcutPrefix = QStringLiteral("shortcuts/");
const QString kMigratedKey = QStringLiteral("shortcuts/migratedToRegistry");

struct BuiltinCommand
{
    const char *id;
    const char *category;
    const char *label;
    // Portable text of the default key. The Windows bindings are written out
    // rather than taken from QKeySequence::StandardKey, whose first binding
    // differs between desktops, so defaults and stored texts match everywhere.
    const char *defaultKey;
    const char *description;
    bool handledByKeyEvent;
};

// clang-format off
const BuiltinCommand kBuiltinCommands[] = {
    {"file.copy", "file", QT_TRANSLATE_NOOP("AppShortcutManager", "コピー"), "Ctrl+C", QT_TRANSLATE_NOOP("AppShortcutManager", "選択したファイルをコピーします。"), true},
    {"file.cut", "file", QT_TRANSLATE_NOOP("AppShortcutManager", "切り取り"), "Ctrl+X", QT_TRANSLATE_NOOP("AppShortcutManager", "選択したファイルを切り取ります。"), true},
    {"file.paste", "file", QT_TRANSLATE_NOOP("AppShortcutManager", "貼り付け"), "Ctrl+V", QT_TRANSLATE_NOOP("AppShortcutManager", "クリップボードの内容を貼り付けます。"), true},
    {"file.delete", "file", QT_TRANSLATE_NOOP("AppShortcutManager", "削除"), "Del", QT_TRANSLATE_NOOP("AppShortcutManager", "選択したファイルを削除します。"), true},
    {"file.rename", "file", QT_TRANSLATE_NOOP("AppShortcutManager", "名前の変更"), "F2", QT_TRANSLATE_NOOP("AppShortcutManager", "選択した項目の名前を変更します。"), false},
    {"file.newFolder", "file", QT_TRANSLATE_NOOP("AppShortcutManager", "新しいフォルダー"), "Ctrl+Shift+N", QT_TRANSLATE_NOOP("AppShortcutManager", "新しいフォルダーを作成します。"), false},
    {"file.newFile", "file", QT_TRANSLATE_NOOP("AppShortcutManager", "新しいファイル"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "新しいファイルを作成します。"), false},
    {"file.properties", "file", QT_TRANSLATE_NOOP("AppShortcutManager", "プロパティ"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "選択した項目のプロパティを表示します。"), false},
    {"file.selectAll", "file", QT_TRANSLATE_NOOP("AppShortcutManager", "すべて選択"), "Ctrl+A", QT_TRANSLATE_NOOP("AppShortcutManager", "パネル内のすべての項目を選択します。テキスト入力中はテキスト選択が優先されます。"), true},
    {"file.copyPath", "file", QT_TRANSLATE_NOOP("AppShortcutManager", "パスをコピー"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "選択した項目のパスをクリップボードにコピーします。"), false},
    {"file.copyName", "file", QT_TRANSLATE_NOOP("AppShortcutManager", "名前をコピー"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "選択した項目の名前をクリップボードにコピーします。"), false},
    {"file.batchRename", "file", QT_TRANSLATE_NOOP("AppShortcutManager", "一括リネーム"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "選択したファイルの一括リネームを開きます。"), false},
    {"archive.compress", "archive", QT_TRANSLATE_NOOP("AppShortcutManager", "圧縮..."), "", QT_TRANSLATE_NOOP("AppShortcutManager", "選択したファイルまたはフォルダーを外部アーカイバで圧縮します。"), false},
    {"archive.extract", "archive", QT_TRANSLATE_NOOP("AppShortcutManager", "ここに展開"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "選択したアーカイブを現在のフォルダーへ展開します。"), false},
    {"archive.extractToFolder", "archive", QT_TRANSLATE_NOOP("AppShortcutManager", "フォルダーへ展開"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "選択したアーカイブを同名フォルダーへ展開します。"), false},
    {"archive.openAssociated", "archive", QT_TRANSLATE_NOOP("AppShortcutManager", "既定アプリで開く"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "選択したアーカイブを関連付けられたアプリで開きます。"), false},
    {"navigation.back", "navigation", QT_TRANSLATE_NOOP("AppShortcutManager", "戻る"), "Alt+Left", QT_TRANSLATE_NOOP("AppShortcutManager", "履歴を戻ります。"), false},
    {"navigation.forward", "navigation", QT_TRANSLATE_NOOP("AppShortcutManager", "進む"), "Alt+Right", QT_TRANSLATE_NOOP("AppShortcutManager", "履歴を進みます。"), false},
    {"navigation.up", "navigation", QT_TRANSLATE_NOOP("AppShortcutManager", "上へ"), "Alt+Up", QT_TRANSLATE_NOOP("AppShortcutManager", "親フォルダーへ移動します。"), false},
    {"navigation.refresh", "navigation", QT_TRANSLATE_NOOP("AppShortcutManager", "更新"), "F5", QT_TRANSLATE_NOOP("AppShortcutManager", "現在のフォルダーを更新します。"), false},
    {"navigation.showDrives", "navigation", QT_TRANSLATE_NOOP("AppShortcutManager", "PC/ドライブ一覧"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "PC/ドライブ一覧を表示します。"), false},
    {"panel.add", "panel", QT_TRANSLATE_NOOP("AppShortcutManager", "パネル追加"), "Ctrl+T", QT_TRANSLATE_NOOP("AppShortcutManager", "新しいファイルパネルを追加します。"), false},
    {"panel.close", "panel", QT_TRANSLATE_NOOP("AppShortcutManager", "現在のパネルを閉じる"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "アクティブなサブパネルを閉じます。"), false},
    {"panel.next", "panel", QT_TRANSLATE_NOOP("AppShortcutManager", "次のパネルへ移動"), "Ctrl+Tab", QT_TRANSLATE_NOOP("AppShortcutManager", "次のパネルへフォーカスを移します。"), false},
    {"panel.previous", "panel", QT_TRANSLATE_NOOP("AppShortcutManager", "前のパネルへ移動"), "Ctrl+Shift+Tab", QT_TRANSLATE_NOOP("AppShortcutManager", "前のパネルへフォーカスを移します。"), false},
    {"view.sidebar", "view", QT_TRANSLATE_NOOP("AppShortcutManager", "サイドバー表示切替"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "サイドバーの表示/非表示を切り替えます。"), false},
    {"view.toolbar", "view", QT_TRANSLATE_NOOP("AppShortcutManager", "ツールバー表示切替"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "ツールバーの表示/非表示を切り替えます。"), false},
    {"view.log", "view", QT_TRANSLATE_NOOP("AppShortcutManager", "ログ表示切替"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "ログパネルの表示/非表示を切り替えます。"), false},
    {"view.details", "view", QT_TRANSLATE_NOOP("AppShortcutManager", "詳細表示"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "詳細表示に切り替えます。"), false},
    {"view.list", "view", QT_TRANSLATE_NOOP("AppShortcutManager", "リスト表示"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "リスト表示に切り替えます。"), false},
    {"view.icons", "view", QT_TRANSLATE_NOOP("AppShortcutManager", "アイコン表示"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "アイコン表示に切り替えます。"), false},
    {"view.layoutAuto", "view", QT_TRANSLATE_NOOP("AppShortcutManager", "パネル配置: 自動"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "パネル配置を自動にします。"), false},
    {"view.layoutHorizontal", "view", QT_TRANSLATE_NOOP("AppShortcutManager", "パネル配置: 横並び"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "パネル配置を横並びにします。"), false},
    {"view.layoutVertical", "view", QT_TRANSLATE_NOOP("AppShortcutManager", "パネル配置: 縦並び"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "パネル配置を縦並びにします。"), false},
    {"view.cycleLayout", "view", QT_TRANSLATE_NOOP("AppShortcutManager", "パネル配置を切替"), "Ctrl+Shift+L", QT_TRANSLATE_NOOP("AppShortcutManager", "パネル配置モードを順に切り替えます。"), false},
    {"tool.search", "tool", QT_TRANSLATE_NOOP("AppShortcutManager", "検索"), "Ctrl+F", QT_TRANSLATE_NOOP("AppShortcutManager", "検索パネルを開きます。"), false},
    {"tool.clipboard", "tool", QT_TRANSLATE_NOOP("AppShortcutManager", "クリップボードパネル"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "クリップボードパネルを開きます。"), false},
    {"tool.transferReservation", "tool", QT_TRANSLATE_NOOP("AppShortcutManager", "転送予約パネル"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "転送予約パネルを開きます。"), false},
    {"sort.ruleSettings", "sort", QT_TRANSLATE_NOOP("AppShortcutManager", "振り分け条件設定"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "振り分け条件設定を開きます。"), false},
    {"sort.dictionarySettings", "sort", QT_TRANSLATE_NOOP("AppShortcutManager", "サブフォルダ辞書設定"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "サブフォルダ辞書設定を開きます。"), false},
    {"sort.execute", "sort", QT_TRANSLATE_NOOP("AppShortcutManager", "振り分け実行"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "選択フォルダー内のファイルを振り分けます。"), false},
    {"transfer.togglePasteMode", "transfer", QT_TRANSLATE_NOOP("AppShortcutManager", "貼付モード切替"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "通常貼付と予約貼付を切り替えます。"), false},
    {"transfer.showProgress", "transfer", QT_TRANSLATE_NOOP("AppShortcutManager", "転送進捗を表示"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "転送進捗ウィンドウを表示します。"), false},
    {"transfer.showReservation", "transfer", QT_TRANSLATE_NOOP("AppShortcutManager", "転送予約を表示"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "転送予約パネルを表示します。"), false},
    {"transfer.emergencyStop", "transfer", QT_TRANSLATE_NOOP("AppShortcutManager", "緊急停止"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "実行中の転送を緊急停止します。"), false},
    {"network.send", "network", QT_TRANSLATE_NOOP("AppShortcutManager", "Pelmoraへ送る"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "選択したファイルを同一LAN上の Pelmora へ送ります。"), false},
    {"network.peers", "network", QT_TRANSLATE_NOOP("AppShortcutManager", "LAN接続"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "同一LAN上の Pelmora へ接続してペアリングします。"), false},
    {"network.openPeer", "network", QT_TRANSLATE_NOOP("AppShortcutManager", "LANデバイス"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "信頼済みLANデバイスの Remote Panel を開きます。"), false},
    {"network.refreshRemote", "network", QT_TRANSLATE_NOOP("AppShortcutManager", "リモートを更新"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "Remote Panel の一覧を再取得します。"), false},
    {"network.copyToRemote", "network", QT_TRANSLATE_NOOP("AppShortcutManager", "Remote Panelへコピー"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "選択項目を開いている Remote Panel へコピーします。"), false},
    {"network.collection", "network", QT_TRANSLATE_NOOP("AppShortcutManager", "LAN差分回収"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "相手PCから未取得ファイルだけを回収する状態画面を開きます。"), false},
    {"network.settings", "network", QT_TRANSLATE_NOOP("AppShortcutManager", "ネットワーク設定"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "LAN転送の設定を開きます。"), false},
    {"app.settings", "app", QT_TRANSLATE_NOOP("AppShortcutManager", "設定"), "Ctrl+,", QT_TRANSLATE_NOOP("AppShortcutManager", "設定ダイアログを開きます。"), false},
    {"app.help", "app", QT_TRANSLATE_NOOP("AppShortcutManager", "ヘルプ"), "F1", QT_TRANSLATE_NOOP("AppShortcutManager", "ヘルプガイドを開きます。"), false},
    {"app.quit", "app", QT_TRANSLATE_NOOP("AppShortcutManager", "終了"), "", QT_TRANSLATE_NOOP("AppShortcutManager", "アプリケーションを終了します。"), false},
};
// clang-format on

struct LegacyKey
{
    const char *key;
    const char *commandId;
};

const LegacyKey kLegacyKeys[] = {
    {"shortcuts/copy", "file.copy"},       {"shortcuts/cut", "file.cut"},
    {"shortcuts/paste", "file.paste"},     {"shortcuts/delete", "file.delete"},
    {"shortcuts/rename", "file.rename"},   {"shortcuts/refresh", "navigation.refresh"},
    {"shortcuts/addPanel", "panel.add"},
};

ShortcutDefinition makeDef(const QString &id, const QString &category, const QString &label, const QKeySequence &sequence,
                           const QString &description, bool handledByKeyEvent = false)
{
    ShortcutDefinition definition;
    definition.id = id;
    definition.category = category;
    definition.label = label;
    definition.defaultSequence = sequence;
    definition.scope = 0;
    definition.visible = true;
    definition.handledByKeyEvent = handledByKeyEvent;
    definition.description = description;
    return definition;
}

QKeySequence fromPortable(const QString &text)
{
    return QKeySequence::fromString(text, QKeySequence::PortableText);
}

QString portableText(const QKeySequence &sequence)
{
    return sequence.toString(QKeySequence::PortableText);
}

} // namespace

AppShortcutManager &AppShortcutManager::instance()
{
    static AppShortcutManager registry;
    return registry;
}

AppShortcutManager::AppShortcutManager(QObject *parent)
    : QObject(parent)
{
}

void AppShortcutManager::registerDefinition(const ShortcutDefinition &definition)
{
    m_definitions.insert(definition.id, definition);
    if (!m_currentSequences.contains(definition.id))
        m_currentSequences.insert(definition.id, definition.defaultSequence);
}

void AppShortcutManager::registerBuiltinDefinitions()
{
    if (m_builtinsRegistered)
        return;
    m_builtinsRegistered = true;
    for (const BuiltinCommand &command : kBuiltinCommands) {
        registerDefinition(makeDef(QString::fromLatin1(command.id), QString::fromLatin1(command.category), tr(command.label),
                                   fromPortable(QString::fromLatin1(command.defaultKey)), tr(command.description),
                                   command.handledByKeyEvent));
    }
}

void AppShortcutManager::retranslateBuiltinDefinitions()
{
    for (const BuiltinCommand &command : kBuiltinCommands) {
        const auto it = m_definitions.find(QString::fromLatin1(command.id));
        if (it == m_definitions.end())
            continue;
        it->label = tr(command.label);
        it->description = tr(command.description);
    }
}

const ShortcutDefinition *AppShortcutManager::definitionFor(const QString &id) const
{
    const auto it = m_definitions.constFind(id);
    return it == m_definitions.constEnd() ? nullptr : &it.value();
}

bool AppShortcutManager::isCommandAvailable(const QString &id) const
{
    return m_definitions.contains(id);
}

QList<const ShortcutDefinition *> AppShortcutManager::visibleDefinitions() const
{
    QList<const ShortcutDefinition *> result;
    result.reserve(m_definitions.size());
    for (const ShortcutDefinition &definition : m_definitions) {
        if (definition.visible && isCommandAvailable(definition.id))
            result.append(&definition);
    }
    std::sort(result.begin(), result.end(), [](const ShortcutDefinition *a, const ShortcutDefinition *b) {
        if (a->category != b->category)
            return a->category < b->category;
        return a->label < b->label;
    });
    return result;
}

QString AppShortcutManager::settingsKeyFor(const QString &id)
{
    return kShortcutPrefix + id;
}

QKeySequence AppShortcutManager::readStoredSequence(const QString &id) const
{
    const ShortcutDefinition *definition = definitionFor(id);
    if (!definition)
        return QKeySequence();
    AppSettingsStore::ensureInitialized();
    const QVariant stored = AppSettingsStore::value(settingsKeyFor(id));
    if (!stored.isValid())
        return definition->defaultSequence;
    return fromPortable(stored.toString());
}

void AppShortcutManager::loadFromSettings()
{
    registerBuiltinDefinitions();
    // Every reader loads first: the texts follow a language switched since.
    retranslateBuiltinDefinitions();
    migrateLegacySettingsIfNeeded();
    for (auto it = m_definitions.cbegin(); it != m_definitions.cend(); ++it)
        m_currentSequences.insert(it.key(), readStoredSequence(it.key()));
    resolveLoadedConflicts();
}

void AppShortcutManager::resolveLoadedConflicts()
{
    // Keys edited by hand in the settings file may give one key to several
    // commands; an action shortcut bound twice fires neither. Report it and
    // keep the key on one command: the one whose default it is, else the
    // first by id. The others lose the key in memory only, so the user sees
    // and settles it on the shortcut page.
    const QStringList previousMessages = m_loadedConflictMessages;
    m_loadedConflicts = findConflicts(m_currentSequences);
    m_loadedConflictMessages.clear();
    for (const ShortcutConflictInfo &conflict : std::as_const(m_loadedConflicts)) {
        m_loadedConflictMessages.append(messageFor(conflict));
        QStringList ids = conflict.commandIds;
        std::sort(ids.begin(), ids.end());
        const QKeySequence shared = fromPortable(conflict.sequenceText);
        QString keeper = ids.first();
        for (const QString &id : std::as_const(ids)) {
            if (m_definitions.value(id).defaultSequence == shared) {
                keeper = id;
                break;
            }
        }
        for (const QString &id : std::as_const(ids)) {
            if (id != keeper)
                m_currentSequences.insert(id, QKeySequence());
        }
        if (!previousMessages.contains(m_loadedConflictMessages.last()))
            qWarning().noquote() << QStringLiteral("[Settings] shortcut conflict in stored keys: %1 on %2; kept on %3")
                                        .arg(conflict.sequenceText, ids.join(QLatin1Char(',')), keeper);
    }
}

void AppShortcutManager::saveToSettings()
{
    AppSettingsStore::ensureInitialized();
    for (auto it = m_currentSequences.cbegin(); it != m_currentSequences.cend(); ++it) {
        if (m_definitions.contains(it.key()))
            AppSettingsStore::setValue(settingsKeyFor(it.key()), portableText(it.value()));
    }
    AppSettingsStore::save();
}

void AppShortcutManager::migrateLegacySettingsIfNeeded()
{
    AppSettingsStore::ensureInitialized();
    if (AppSettingsStore::value(kMigratedKey).toBool())
        return;
    for (const LegacyKey &legacy : kLegacyKeys) {
        const QVariant value = AppSettingsStore::value(QString::fromLatin1(legacy.key));
        const QString id = QString::fromLatin1(legacy.commandId);
        if (!value.isValid() || !m_definitions.contains(id))
            continue;
        const QKeySequence sequence = fromPortable(value.toString());
        m_currentSequences.insert(id, sequence);
        AppSettingsStore::setValue(settingsKeyFor(id), portableText(sequence));
    }
    AppSettingsStore::setValue(kMigratedKey, true);
    AppSettingsStore::save();
}

QKeySequence AppShortcutManager::sequenceFor(const QString &id) const
{
    return m_currentSequences.value(id);
}

QKeySequence AppShortcutManager::defaultSequenceFor(const QString &id) const
{
    const ShortcutDefinition *definition = definitionFor(id);
    return definition ? definition->defaultSequence : QKeySequence();
}

QHash<QString, QKeySequence> AppShortcutManager::userSequences() const
{
    return m_currentSequences;
}

QString AppShortcutManager::sequenceDisplayText(const QString &id) const
{
    return sequenceFor(id).toString(QKeySequence::NativeText);
}

QString AppShortcutManager::defaultSequenceDisplayText(const QString &id) const
{
    return defaultSequenceFor(id).toString(QKeySequence::NativeText);
}

void AppShortcutManager::setUserSequence(const QString &id, const QKeySequence &sequence)
{
    if (m_definitions.contains(id))
        m_currentSequences.insert(id, sequence);
}

void AppShortcutManager::resetToDefault(const QString &id)
{
    const ShortcutDefinition *definition = definitionFor(id);
    if (definition)
        m_currentSequences.insert(id, definition->defaultSequence);
}

void AppShortcutManager::resetAllToDefaults()
{
    for (auto it = m_definitions.cbegin(); it != m_definitions.cend(); ++it)
        m_currentSequences.insert(it.key(), it.value().defaultSequence);
}

void AppShortcutManager::bindAction(const QString &id, QAction *action)
{
    if (action)
        m_actions.insert(id, QPointer<QAction>(action));
    else
        m_actions.remove(id);
}

QAction *AppShortcutManager::actionFor(const QString &id) const
{
    return m_actions.value(id).data();
}

void AppShortcutManager::applyAll()
{
    for (auto it = m_definitions.cbegin(); it != m_definitions.cend(); ++it) {
        QAction *action = actionFor(it.key());
        if (!action)
            continue;
        action->setShortcut(it.value().handledByKeyEvent ? QKeySequence() : sequenceFor(it.key()));
        action->setShortcutContext(Qt::WindowShortcut);
    }
    emit shortcutsChanged();
}

bool AppShortcutManager::matchesCommand(const QString &id, const QKeyEvent *event) const
{
    if (!event || !m_definitions.contains(id))
        return false;
    return TextInputUtils::keyEventMatchesShortcut(event, sequenceFor(id));
}

QList<ShortcutConflictInfo> AppShortcutManager::findConflicts(const QHash<QString, QKeySequence> &proposed) const
{
    QMap<QString, QStringList> idsByText;
    QMap<QString, QStringList> labelsByText;
    for (auto it = proposed.cbegin(); it != proposed.cend(); ++it) {
        const ShortcutDefinition *definition = definitionFor(it.key());
        if (!definition || !definition->visible || !isCommandAvailable(it.key()) || definition->scope != 0)
            continue;
        const QString text = portableText(it.value()).trimmed();
        if (text.isEmpty())
            continue;
        idsByText[text].append(it.key());
        labelsByText[text].append(definition->label);
    }
    QList<ShortcutConflictInfo> conflicts;
    for (auto it = idsByText.cbegin(); it != idsByText.cend(); ++it) {
        if (it.value().size() > 1)
            conflicts.append(ShortcutConflictInfo{it.key(), it.value(), labelsByText.value(it.key())});
    }
    return conflicts;
}

QString AppShortcutManager::messageFor(const ShortcutConflictInfo &conflict) const
{
    const QString shown = fromPortable(conflict.sequenceText).toString(QKeySequence::NativeText);
    return tr("%1 : %2").arg(shown, conflict.labels.join(tr(" / ")));
}

QStringList AppShortcutManager::conflictMessages(const QHash<QString, QKeySequence> &proposed) const
{
    QStringList messages;
    for (const ShortcutConflictInfo &conflict : findConflicts(proposed))
        messages.append(messageFor(conflict));
    return messages;
}

#pragma once

#include "settings/ShortcutConflictInfo.h"
#include "settings/ShortcutDefinition.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QKeyEvent;

// The process-wide registry of command ids: their definitions, current key
// sequences, stored keys ("shortcuts/<id>" in portable text) and the actions
// bound to them. GUI thread only.
class AppShortcutManager : public QObject
{
    Q_OBJECT
public:
    static AppShortcutManager &instance();

    explicit AppShortcutManager(QObject *parent = nullptr);

    void registerDefinition(const ShortcutDefinition &definition);
    void registerBuiltinDefinitions();
    // Reads the labels and descriptions of the built-in commands again in
    // the UI language now in force (they are stored translated).
    void retranslateBuiltinDefinitions();
    const ShortcutDefinition *definitionFor(const QString &id) const;
    bool isCommandAvailable(const QString &id) const;
    QList<const ShortcutDefinition *> visibleDefinitions() const;

    static QString settingsKeyFor(const QString &id);
    QKeySequence readStoredSequence(const QString &id) const;
    void loadFromSettings();
    void saveToSettings();
    void migrateLegacySettingsIfNeeded();

    QKeySequence sequenceFor(const QString &id) const;
    QKeySequence defaultSequenceFor(const QString &id) const;
    QHash<QString, QKeySequence> userSequences() const;
    QString sequenceDisplayText(const QString &id) const;
    QString defaultSequenceDisplayText(const QString &id) const;
    void setUserSequence(const QString &id, const QKeySequence &sequence);
    void resetToDefault(const QString &id);
    void resetAllToDefaults();

    void bindAction(const QString &id, QAction *action);
    QAction *actionFor(const QString &id) const;
    void applyAll();

    bool matchesCommand(const QString &id, const QKeyEvent *event) const;

    QList<ShortcutConflictInfo> findConflicts(const QHash<QString, QKeySequence> &proposed) const;
    QStringList conflictMessages(const QHash<QString, QKeySequence> &proposed) const;

    // Conflicts found among the stored keys by the last loadFromSettings (keys
    // edited by hand in the settings file). Each shared key was kept on one
    // command only; the messages are those of conflictMessages.
    QList<ShortcutConflictInfo> loadedConflicts() const { return m_loadedConflicts; }
    QStringList loadedConflictMessages() const { return m_loadedConflictMessages; }

signals:
    void shortcutsChanged();

private:
    QString messageFor(const ShortcutConflictInfo &conflict) const;
    void resolveLoadedConflicts();

    QHash<QString, ShortcutDefinition> m_definitions;
    QHash<QString, QKeySequence> m_currentSequences;
    QHash<QString, QPointer<QAction>> m_actions;
    bool m_builtinsRegistered = false;
    QList<ShortcutConflictInfo> m_loadedConflicts;
    QStringList m_loadedConflictMessages;
};

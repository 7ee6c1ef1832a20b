#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The vocabulary of the quick-action bar: ids in bar order, their labels and
// the groups in which the toolbar settings show them.
namespace QuickActionIds {

struct SettingGroup
{
    QString title; // translated
    QStringList ids;
};

QStringList allIds();
QString label(const QString &id); // the id itself for an unknown id
QList<SettingGroup> settingGroups();
bool isAvailable(const QString &id);

} // namespace QuickActionIds

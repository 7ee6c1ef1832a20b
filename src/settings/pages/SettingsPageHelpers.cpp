#include "settings/pages/SettingsPageHelpers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>

QString SettingsPageHelpers::settingsText(const char *source)
{
    return QCoreApplication::translate("SettingsDialog", source);
}

QLabel *SettingsPageHelpers::makeNote(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setProperty("role", QStringLiteral("secondary"));
    return label;
}

bool SettingsPageHelpers::selectByData(QComboBox *combo, const QVariant &data, int fallbackIndex)
{
    const int index = combo->findData(data);
    if (index >= 0) {
        combo->setCurrentIndex(index);
        return true;
    }
    if (combo->count() > 0)
        combo->setCurrentIndex(qBound(0, fallbackIndex, combo->count() - 1));
    return false;
}

#pragma once

#include "app/IconSizeConfig.h"
#include "app/IconSetInfo.h"

#include <QWidget>

class QComboBox;
class QFontComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;
struct SettingsFormValues;

// "外観": application font and its colour, colour theme, icon set (stored the
// moment it is chosen, used from the next start) and the icon sizes (previewed
// live in the whole interface; the dialog's Cancel brings the stored ones
// back).
class AppearanceSettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit AppearanceSettingsPage(QWidget *parent = nullptr);

    // Fills the controls; baseFont is the font the stored family and size
    // apply to (the dialog's own font).
    void load(const QFont &baseFont);
    void fill(SettingsFormValues &values) const;

    void populateIconThemeCombo();
    void loadIconSizeSpins();
    IconSizeConfig iconSizeConfigFromUi() const;
    void updateIconRestartNotice();
    void saveSelectedIconTheme();
    void openSelectedIconSetFolder();
    static QString translatedIconSetLabel(const IconSetInfo &info);

    // The chosen font colour: empty for the theme's colour, else #rrggbb.
    QString fontColor() const { return m_fontColor; }
    void setFontColor(const QString &color);
    static QString normalizedFontColor(const QString &stored);

    QComboBox *themeCombo() const { return m_theme; }
    QComboBox *iconThemeCombo() const { return m_iconTheme; }
    QFontComboBox *fontCombo() const { return m_font; }
    QSpinBox *fontSizeSpin() const { return m_fontSize; }
    QLabel *fontColorPreview() const { return m_fontColorPreview; }
    QWidget *restartNotice() const { return m_restartNotice; }
    QPushButton *restartButton() const { return m_restartButton; }
    QPushButton *reloadIconsButton() const { return m_reloadIcons; }
    QList<QSpinBox *> iconSizeSpins() const;

signals:
    void restartRequested();

private:
    void chooseFontColor();
    void updateFontColorPreview();
    void onIconThemeSelected(int index);
    void reloadIconSets();
    void openUserIconSetsFolder();
    void applyIconSizePreview();
    void resetIconSizeSpins();
    QString selectedIconThemeId() const;

    QFontComboBox *m_font = nullptr;
    QSpinBox *m_fontSize = nullptr;
    QLabel *m_fontColorPreview = nullptr;
    QComboBox *m_theme = nullptr;
    QComboBox *m_iconTheme = nullptr;
    QPushButton *m_reloadIcons = nullptr;
    QPushButton *m_openIconFolder = nullptr;
    QPushButton *m_userIconSets = nullptr;
    QWidget *m_restartNotice = nullptr;
    QPushButton *m_restartButton = nullptr;
    QSpinBox *m_mainIcon = nullptr;
    QSpinBox *m_mainButton = nullptr;
    QSpinBox *m_fileIcon = nullptr;
    QSpinBox *m_fileButton = nullptr;
    QSpinBox *m_sidebarIcon = nullptr;
    QSpinBox *m_listIcon = nullptr;
    QSpinBox *m_gridIcon = nullptr;

    QString m_fontColor;
    QString m_openingIconTheme;
    bool m_reloaded = false;
};

#pragma once

#include "settings/PanelLayoutMode.h"

#include <QSize>
#include <QWidget>

#include <functional>

class QLabel;
class QRadioButton;
class QSpinBox;
class QPushButton;
struct SettingsFormValues;

// "パネル": how the panels are arranged, the size the main window opens with
// when it has no saved geometry, and how many panels it shows.
class PanelSettingsPage : public QWidget
{
    Q_OBJECT
public:
    // referenceSize: the fallback of the start-up sizes. currentWindowSize:
    // what "現在のサイズを保存" takes (the main window's size).
    PanelSettingsPage(const QSize &referenceSize, std::function<QSize()> currentWindowSize,
                      QWidget *parent = nullptr);

    void load();
    void fill(SettingsFormValues &values) const;

    PanelLayoutMode selectedPanelLayoutMode() const;
    QSize savedStartupSize() const { return m_savedSize; }
    void takeCurrentSize();

    QRadioButton *automaticRadio() const { return m_automatic; }
    QRadioButton *horizontalRadio() const { return m_horizontal; }
    QRadioButton *verticalRadio() const { return m_vertical; }
    QRadioButton *directSizeRadio() const { return m_direct; }
    QRadioButton *savedSizeRadio() const { return m_saved; }
    QSpinBox *widthSpin() const { return m_width; }
    QSpinBox *heightSpin() const { return m_height; }
    QSpinBox *panelCountSpin() const { return m_panelCount; }
    QLabel *savedSizeLabel() const { return m_savedLabel; }
    QPushButton *saveCurrentSizeButton() const { return m_saveCurrent; }

private:
    void updateSavedSizeLabel();
    QSize readSize(const char *widthKey, const char *heightKey) const;

    QSize m_referenceSize;
    std::function<QSize()> m_currentWindowSize;
    QSize m_savedSize;
    QRadioButton *m_automatic = nullptr;
    QRadioButton *m_horizontal = nullptr;
    QRadioButton *m_vertical = nullptr;
    QRadioButton *m_direct = nullptr;
    QRadioButton *m_saved = nullptr;
    QSpinBox *m_width = nullptr;
    QSpinBox *m_height = nullptr;
    QSpinBox *m_panelCount = nullptr;
    QLabel *m_savedLabel = nullptr;
    QPushButton *m_saveCurrent = nullptr;
};

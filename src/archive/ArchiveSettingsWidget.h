#pragma once

#include "archive/ArchiveBackend.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The settings page of the archivers: the default backend for compressing,
// extracting and opening, and the user's own archivers, each a program with
// an argument template per direction ({archive}, {destination}, {sources}).
// The page reads the catalogue when built and writes it back through
// applyToCatalog. An entry whose template cannot be used is kept as typed,
// shown with its reason, and that direction stays off until it is mended.
class ArchiveSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ArchiveSettingsWidget(QWidget *parent = nullptr);
    // Stores the defaults and the user's archivers in the catalogue and the
    // settings file.
    void applyToCatalog();

    // The user's archivers as the page holds them.
    QList<ArchiveBackend> customBackends() const { return m_custom; }
    // The reason the selected entry cannot be used; empty when it can.
    QString currentProblem() const;

public slots:
    void addCustomBackend();
    void removeCurrentBackend();

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslateUi();
    void loadFromCatalog();
    void refillDefaults();
    void refillList();
    void showEntry(int row);
    void storeEntry();
    void browseExecutable();

    QList<ArchiveBackend> m_custom;
    bool m_filling = false;

    QLabel *m_defaultsTitle = nullptr;
    QLabel *m_compressLabel = nullptr;
    QLabel *m_extractLabel = nullptr;
    QLabel *m_openLabel = nullptr;
    QComboBox *m_compressDefault = nullptr;
    QComboBox *m_extractDefault = nullptr;
    QComboBox *m_openDefault = nullptr;

    QLabel *m_customTitle = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_programLabel = nullptr;
    QLineEdit *m_program = nullptr;
    QPushButton *m_browse = nullptr;
    QCheckBox *m_cli = nullptr;
    QCheckBox *m_canCompress = nullptr;
    QLineEdit *m_compressTemplate = nullptr;
    QLabel *m_formatLabel = nullptr;
    QComboBox *m_compressFormat = nullptr;
    QCheckBox *m_canExtract = nullptr;
    QLineEdit *m_extractTemplate = nullptr;
    QLabel *m_codesLabel = nullptr;
    QLineEdit *m_codes = nullptr;
    QLabel *m_help = nullptr;
    QLabel *m_problem = nullptr;
};

#pragma once

#include "search/DuplicateFileEntry.h"

#include <QFrame>

class QCheckBox;

// One file of a duplicate group, shown as a card with its name, folder,
// size and time, a delete-candidate box and open buttons. Every signal
// carries the file's absolute path.
class DuplicateFileCard : public QFrame
{
    Q_OBJECT
public:
    explicit DuplicateFileCard(const DuplicateFileEntry &entry, QWidget *parent = nullptr);

    // Sets the box without emitting deleteCandidateToggled.
    void setDeleteCandidate(bool state);
    bool isDeleteCandidate() const;
    QString filePath() const { return m_entry.absoluteFilePath; }

signals:
    void deleteCandidateToggled(const QString &filePath, bool state);
    void openRequested(const QString &filePath);
    void openParentRequested(const QString &filePath);
    void openInNewPanelRequested(const QString &filePath);
    void copyPathRequested(const QString &filePath);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void buildUi();
    void applyStyle();
    void updateCandidateAppearance();

    DuplicateFileEntry m_entry;
    QCheckBox *m_candidate = nullptr;
};

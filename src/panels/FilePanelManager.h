#pragma once

#include "panels/FilePanel.h"
#include "panels/PanelLayoutRules.h"
#include "reservations/TransferReservationItem.h"
#include "settings/PanelLayoutMode.h"
#include "transfer/engine/TransferOperation.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <QSplitter>
class QWidget;

// Keeps the file panels of the main window's panel area: one main panel that
// cannot be removed and any number of sub-panels. It tracks the active
// panel, arranges the panels in a tree of splitters chosen by the layout mode,
// the panel count and the available size, remembers the splitter positions
// per structure and count, and relays every request of every panel so the
// main window connects once. GUI thread only.
class FilePanelManager : public QObject
{
    Q_OBJECT
public:
    explicit FilePanelManager(QObject *parent = nullptr);
    ~FilePanelManager() override;

    // The panel area; whoever places it owns it.
    QWidget *widget() const { return m_container; }
    QSplitter *splitter() const { return m_outer.data(); }

    FilePanel *activePanel() const { return m_activePanel; }
    FilePanel *mainPanel() const { return m_mainPanel; }
    QList<FilePanel *> panels() const { return m_panels; }

    void initializeDefaultPanels();
    FilePanel *addSubPanel();
    bool removePanel(FilePanel *panel);

    // `room` is the most the panel area may take on the screen (an empty
    // size: no limit). Panels that cannot keep their usual least size in it
    // give way (PanelLayoutRules::fitToRoom); the mode stays as chosen.
    void rebuildLayoutStructure(PanelLayoutMode mode, const QSize &available, const QSize &room = QSize());
    // Into the settings store's memory only; the caller decides when to save.
    void saveLayoutStates();
    bool isCurrentLayoutStructureValid() const;
    // Widens panels side by side too narrow for a comfortable address bar
    // (their toolbar gave up buttons and narrowed it), when the splitter has
    // room for every panel's (see sizesMeetingNeeds).
    void fitPanelsToAddressBars();
    int currentStructure() const { return m_structure; }
    // Rows of structure 7; 0 for every other structure.
    int currentRows() const { return m_rows; }
    // The panels may be narrower than their usual least width.
    bool panelsNarrow() const { return m_narrow; }
    PanelLayoutMode layoutMode() const { return m_layoutMode; }

    QString nextSubPanelTitle();
    // Titles every sub-panel again in the current language, with the number
    // it was given ("サブパネル 2" becomes "Sub-panel 2").
    void retranslatePanelTitles();

    void setPanelOrientation(Qt::Orientation orientation);
    Qt::Orientation panelOrientation() const;

public slots:
    void setActivePanel(FilePanel *panel);

signals:
    void activePanelChanged(FilePanel *panel);
    void activePanelPathChanged(const QString &path);
    void activePanelViewModeChanged(FilePanel::ViewMode mode);
    void copyRequested(const QStringList &sourcePaths, const QString &targetDirectory, FilePanel *targetPanel);
    void fileTransferRequested(const QStringList &sourcePaths, const QString &targetDirectory,
                               TransferOperation operation, FilePanel *sourcePanel, bool fromCutPaste);
    void panelCountChanged(int count);
    void deviceSearchRequested(const QString &text, const QString &rootPath);
    void webSearchRequested(const QString &text);
    void batchRenameRequested(const QStringList &paths);
    void compressRequested(const QStringList &sourcePaths, const QString &archivePath, const QString &formatId,
                           const QString &backendId);
    void decompressRequested(const QString &archivePath, const QString &destinationDir, const QString &backendId);
    void openArchiveRequested(const QString &archivePath);
    void transferReservationRequested(const QStringList &sourcePaths, const QString &destinationDir,
                                      TransferOperation operation);
    void transferReservationRequested(const TransferReservationItem &item);
    void lanSendRequested(const QStringList &sourcePaths);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QString subPanelTitle(int number);
    void registerPanel(FilePanel *panel);
    int widthKeepingAddressBars(QWidget *child, bool withUpButtons) const;
    void fitSplitterToAddressBars(QSplitter *splitter);
    void buildTree(int structure, int rows, const QSize &available);
    PanelLayoutRules::Room roomFor(const QSize &room) const;
    void setPanelsNarrow(bool narrow);
    void capAreaToRoom(const QSize &cap);
    void restoreLayoutStates(const QSize &available);
    bool restoreSplitterTree(QSplitter *splitter, const QString &prefix);
    bool splitterSizesAcceptable(QSplitter *splitter, const QSize &available) const;
    void applyDefaultSizes(const QSize &available);
    QSplitter *createSplitter(Qt::Orientation orientation, const QString &name, QWidget *parent);
    bool splitterHolds(const QWidget *widget, const QString &name, Qt::Orientation orientation,
                       const QList<FilePanel *> &expected) const;

    QPointer<QWidget> m_container;
    QPointer<QSplitter> m_outer;
    QList<FilePanel *> m_panels;
    FilePanel *m_activePanel = nullptr;
    FilePanel *m_mainPanel = nullptr;
    int m_subPanelCounter = 2;
    // The number in each sub-panel's title, for its title in another language.
    QHash<const FilePanel *, int> m_subPanelNumbers;
    int m_structure = 0;
    int m_rows = 0;
    bool m_narrow = false;
    // The least size the area is held to when no arrangement fits the room.
    QSize m_areaCap;
    PanelLayoutMode m_layoutMode = PanelLayoutMode::Automatic;
    bool m_built = false;
    bool m_fitPending = false;
};

#pragma once

#include <QWidget>

class QTabWidget;

// The content of the main window's tool dock: a tab widget with up to three
// pages (search, clipboard history, transfer reservations), each added once.
class ToolPanelWidget : public QWidget
{
    Q_OBJECT
public:
    enum Tab {
        Search = 0,
        Clipboard = 1,
        TransferReservation = 2,
    };
    Q_ENUM(Tab)

    explicit ToolPanelWidget(QWidget *parent = nullptr);

    void addSearchPage(QWidget *page);
    void addClipboardPage(QWidget *page);
    void addTransferReservationPage(QWidget *page);

    bool hasTab(Tab tab) const;
    int indexForTab(Tab tab) const;
    Tab tabForIndex(int index) const;
    Tab currentTab() const;
    void setCurrentTab(Tab tab);
    int currentIndex() const;
    void setCurrentIndex(int index);
    void retranslateUi();

signals:
    void currentTabChanged(ToolPanelWidget::Tab tab);

private:
    void addPage(QWidget *page, int *index, const QString &text, const QString &toolTip);

    QTabWidget *tabWidget = nullptr;
    int searchIndex = -1;
    int clipboardIndex = -1;
    int transferReservationIndex = -1;
};

#pragma once

#include <QFileDialog>
#include <QStringList>

// The toolkit's own file dialog set up to choose any mix of files and
// folders at once. A plain folder dialog accepts only when the first chosen
// entry is a folder, so a choice of files alone would do nothing; this one
// accepts whenever everything chosen exists.
class BatchRenamePathDialog : public QFileDialog
{
    Q_OBJECT
public:
    BatchRenamePathDialog(QWidget *parent, const QString &caption, const QString &directory);

    // What was chosen when the dialog was accepted.
    QStringList chosenPaths() const { return m_chosen; }

public slots:
    void accept() override;

private:
    QStringList m_chosen;
};

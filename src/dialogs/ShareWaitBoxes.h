#pragma once

#include <QStringList>

#include <memory>

class QMessageBox;
class QWidget;

// The boxes of direct transfers that wait for a share: the question whether
// to cancel the waiting ones (before the program ends, or when the user
// clicks the activity label), whose usual answer is to cancel, and the
// notice that one could not start because its share failed. Built, not
// shown, so that callers choose how to show them.
class ShareWaitBoxes
{
public:
    // Yes cancels (the default button, so Return answers it); No keeps them.
    static std::unique_ptr<QMessageBox> cancelQuestion(QWidget *parent, const QStringList &folders, bool quitting);
    // A warning with one OK button, deleted when closed.
    static QMessageBox *failureNotice(QWidget *parent, const QString &text);
};

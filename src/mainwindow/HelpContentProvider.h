#pragma once

#include "app/HelpTopic.h"

#include <QList>
#include <QObject>
#include <QString>

// The program's built-in help: a fixed sequence of topics, each a title and
// an HTML body.
class HelpContentProvider : public QObject
{
    Q_OBJECT
public:
    using Topic = HelpTopic;

    // The whole topic sequence in the current language ("startup/language"
    // exactly "en" gives English), quoting the key bindings and file
    // operation choices in force now.
    static QList<Topic> topics();
    // The page frame every body is wrapped in.
    static QString framed(const QString &body);
};

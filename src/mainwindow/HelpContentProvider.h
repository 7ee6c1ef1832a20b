#pragma once

#include <QObject>
#include <QString>

// The program's built-in help: a fixed sequence of topics, each a title and
// an HTML body.
class HelpContentProvider : public QObject
{
    Q_OBJECT
public:
    struct Topic
    {
        // Shown in the topic list and used to select a topic by title.
        QString title;
        // The complete HTML document of the topic.
        QString html;
    };
};

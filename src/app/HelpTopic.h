#pragma once

#include <QString>

// One topic of the built-in help: the rooms that write a chapter of the help
// (cloud storage, for one) fill it in without knowing the help window.
struct HelpTopic
{
    // Shown in the topic list and used to select a topic by title.
    QString title;
    // The complete HTML document of the topic.
    QString html;
};

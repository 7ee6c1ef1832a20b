#pragma once

#include <QString>

// One auto-sort help chapter: its title (also the key the help window finds
// it by) and its HTML body without the page frame.
struct WatchHelpTopic
{
    QString title;
    QString html;
};

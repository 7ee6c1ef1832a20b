#pragma once

#include "watch/WatchHelpChapter.h"
#include "watch/WatchHelpTopic.h"

#include <QList>
#include <QString>

// The auto-sort chapters of the built-in help, built anew on every call.
// Titles are fixed texts (not translated at run time): the help window and
// the settings page's help buttons find a chapter by its title.

// All twelve chapters in chapter order, English when `english` is true.
QList<WatchHelpTopic> watchHelpTopics(bool english);
QString watchHelpTopicTitle(WatchHelpChapter chapter, bool english);
QString watchHelpTopicHtml(WatchHelpChapter chapter, bool english);
// The chapter that explains a hook-script template (a template number of
// WatchBatchTemplate); the saving chapter for numbers outside the catalogue.
WatchHelpChapter watchHelpChapterForBatchTemplate(int templateId);
// The executable path written into the script examples of the help.
QString watchHelpExampleExePath();

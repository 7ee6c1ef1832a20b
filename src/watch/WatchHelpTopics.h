#pragma once

#include "mainwindow/HelpContentProvider.h"

#include <QList>

// The auto-sort chapters of the built-in help. The folder watch's chapters
// are written with its settings page; until then there are none.
QList<HelpContentProvider::Topic> watchHelpTopics(bool english);

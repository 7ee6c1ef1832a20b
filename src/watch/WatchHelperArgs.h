#pragma once

#include "watch/WatchEvent.h"

#include <QStringList>

// Parses a recorder hook's command line (program path first): "--recording-event"
// or "--watch-event" with the kind, "--source", "--provider", "--path" or
// "--file", "--result" or "--detail". Options match whole arguments exactly;
// an option's value is the next argument even when it begins with "--", and
// an option followed by nothing or by an empty argument is skipped on its
// own. A result text holding "視聴" or equal to "view" marks a viewing
// reservation: kind failed, success false. The path is not checked here.
WatchEvent watchParseHelperArgs(const QStringList &arguments);

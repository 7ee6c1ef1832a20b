#include "watch/WatchHelpTopics.h"

QList<HelpContentProvider::Topic> watchHelpTopics(bool)
{
    return {};
}

#pragma once

#include "app/HelpTopic.h"

// The built-in help topic on cloud storage, in English when `english` is
// true, else in Japanese. The help lists it right after the screen guide.
HelpTopic cloudStorageHelpTopic(bool english);

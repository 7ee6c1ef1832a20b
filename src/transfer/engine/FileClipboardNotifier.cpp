#include "transfer/engine/FileClipboardNotifier.h"

FileClipboardNotifier *FileClipboardNotifier::instance()
{
    static FileClipboardNotifier notifier;
    return &notifier;
}

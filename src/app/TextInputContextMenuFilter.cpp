#include "app/TextInputContextMenuFilter.h"

#include <QPointer>

namespace {
QPointer<TextInputContextMenuFilter> g_instance;
}

TextInputContextMenuFilter::TextInputContextMenuFilter(QObject *parent)
    : QObject(parent)
{
    if (!g_instance)
        g_instance = this;
}

TextInputContextMenuFilter::~TextInputContextMenuFilter() = default;

TextInputContextMenuFilter *TextInputContextMenuFilter::instance()
{
    return g_instance.data();
}

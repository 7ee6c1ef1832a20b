#pragma once

#include <QStringList>

#include <functional>

class QObject;

// The one answer to "is work running that must not be cut off?". Services
// that run long work register a test while they live; the restart of the
// settings dialog, the window close and the updater's hand-off ask here.
// GUI thread only.
namespace ApplicationBusyTest {

// Registers the owner's test; it is dropped when the owner is destroyed or
// removed. A second registration of the same owner replaces the first.
void addSource(QObject *owner, const QString &name, std::function<bool()> isBusy);
void removeSource(QObject *owner);

bool isBusy();
// The names of the sources that are busy now, for log lines.
QStringList busySources();

} // namespace ApplicationBusyTest

#include "orchestration/ProgressWindowHost.h"

#include "orchestration/TransferExecutionManager.h"

#include <QMainWindow>

namespace {

class StandaloneProgressWindowHost : public ProgressWindowHost
{
public:
    bool isHostMinimized() const override
    {
        const QMainWindow *main = TransferExecutionManager::findMainWindowWidget();
        return main && main->isMinimized();
    }
    bool suppressAutoShow() const override { return isHostMinimized(); }
    void registerWindow(const QString &, QWidget *) override {}
    void unregisterWindow(const QString &) override {}
    void noteUserReveal(const QString &) override {}
};

} // namespace

ProgressWindowHost *ProgressWindowHost::standalone()
{
    static StandaloneProgressWindowHost host;
    return &host;
}

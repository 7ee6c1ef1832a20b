#pragma once

#include <QObject>
#include <QString>

// The process-wide runner of distribution jobs across local and LAN
// endpoints. Distribution jobs do not run in this build yet, so it never
// announces anything; panels already follow its refresh signal.
class EndpointSortCoordinator : public QObject
{
    Q_OBJECT
public:
    static EndpointSortCoordinator *instance();

signals:
    // A local folder (source or destination) of a finished distribution transfer.
    void localRefreshRequested(const QString &path);

private:
    EndpointSortCoordinator() = default;
};

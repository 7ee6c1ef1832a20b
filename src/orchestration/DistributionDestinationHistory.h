#pragma once

#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/TransferOperation.h"

#include <QString>

// Where the user distributed to last: one memory for the last destination of
// any kind and one per target (this PC, or one LAN device), so that the next
// distribution dialog opens on the same place. Free functions over the
// settings store; reading never fails and ends in an empty endpoint.

FileEndpointId loadLastDistributionDestinationEndpoint();
FileEndpointId loadLastDistributionDestinationForTarget(const QString &targetKey);
// "lan:<device id, trimmed>" for a LAN endpoint, "local" for every other.
QString distributionDestinationTargetKey(const FileEndpointId &endpoint);
// Remembers a valid endpoint and the operation and saves the settings file;
// an invalid endpoint changes nothing.
void persistDistributionDestinationEndpoint(const FileEndpointId &endpoint, TransferOperation operation);

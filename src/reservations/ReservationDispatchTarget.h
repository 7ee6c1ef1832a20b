#pragma once

// Which engine runs a reservation item: the local planner and transfer
// worker, the endpoint transfer of the LAN user interface, or the endpoint
// sort coordinator.
enum class ReservationDispatchTarget : int {
    LocalFilesystem = 0,
    EndpointTransfer = 1,
    EndpointSort = 2,
};

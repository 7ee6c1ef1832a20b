#include "orchestration/EndpointSortCoordinator.h"

EndpointSortCoordinator *EndpointSortCoordinator::instance()
{
    static EndpointSortCoordinator coordinator;
    return &coordinator;
}

#include "collection/CollectionService.h"

#include <QCoreApplication>

CollectionService *CollectionService::instance()
{
    static CollectionService *service = new CollectionService(QCoreApplication::instance());
    return service;
}

CollectionService::CollectionService(QObject *parent)
    : QObject(parent)
{
}

void CollectionService::cancel()
{
    ++m_cancelCount;
}

#pragma once

#include "tools/SequenceConfig.h"

#include <QString>

// One piece of an inserted text: a fixed text (kind 0) or a sequence number
// (any other kind).
struct InsertPart
{
    qint32 kind = 0;
    QString text;
    SequenceConfig sequence;

    bool isSequence() const { return kind != 0; }
    bool operator==(const InsertPart &other) const = default;
};

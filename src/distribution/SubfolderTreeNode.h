#pragma once

#include <QList>
#include <QString>

// One candidate subfolder; the forests built from rules are flat, but the
// matcher walks children so deeper candidate trees would work unchanged.
struct SubfolderTreeNode
{
    QString name;
    QList<SubfolderTreeNode> children;
};

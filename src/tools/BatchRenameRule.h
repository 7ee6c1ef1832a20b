#pragma once

#include "tools/InsertPart.h"
#include "tools/NumberType.h"
#include "tools/SequenceConfig.h"

#include <QList>
#include <QPair>
#include <QString>

// One edit of a batch rename: deletes characters from a base name or inserts
// a text built from fixed parts and sequence numbers. Positions, counts and
// lengths are UTF-16 code units of the name. A plain value; all functions but
// `apply` are pure statics.
struct BatchRenameRule
{
    enum Type : qint32 {
        DeleteMatches = 0,
        DeleteFromStart = 1,
        DeleteFromEnd = 2,
        DeleteAtPosition = 3,
        DeleteBeforePosition = 4,
        InsertAtStart = 5,
        InsertAtEnd = 6,
        InsertAtPosition = 7,
        InsertBeforeMatch = 8,
        InsertAfterMatch = 9,
    };

    Type type = DeleteMatches;
    QString text;
    qint32 count = 1;
    qint32 position = 0;
    QList<InsertPart> parts;

    bool operator==(const BatchRenameRule &other) const = default;

    // The name after this rule; `index` is the row number for sequence parts.
    QString apply(const QString &name, int index) const;

    static QString numberTypeLabel(NumberType type);
    static QString toKanji(int value);
    static QString toRoman(int value);
    static QString formatNumber(int value, const SequenceConfig &config);
    static QString buildInsertText(const QList<InsertPart> &parts, int index);

    // What the ruler marks: (start, length) ranges a delete rule removes and
    // the positions where an insert rule inserts.
    static QList<QPair<int, int>> deleteRangesForPreview(Type type, int textLength, int count, int position,
                                                         const QList<QPair<int, int>> &matchRanges);
    static QList<int> insertMarkersForPreview(Type type, int textLength, int position,
                                              const QList<QPair<int, int>> &matchRanges);
};

#pragma once

#include "marquee/MarqueeCurrentStateInput.h"
#include "marquee/MarqueeMessage.h"
#include "marquee/MarqueeProgressSnapshot.h"

#include <QStringList>

// The board's texts: rich-line building blocks, progress lines with their
// signatures, toast, completion, idle and LAN notices. Pure functions on the
// GUI thread; a null pointer argument makes a function do nothing.

// Rich-line building blocks.
void marqueePushSpan(MarqueeRichLine *line, const QString &text, MarqueeSpanRole role);
void marqueePushSep(MarqueeRichLine *line); // "　" as Plain
void marqueeSyncPlainFromRich(MarqueeMessage *message);
void marqueeFillMissingRichFromPlain(MarqueeMessage *message);
MarqueeRichLine marqueePeerPrefixedLine(const QString &text, const QString &peerName);
// A free text with its numbers as Number and a warning tail as Warning.
MarqueeRichLine marqueeRichWithOptionalNumbers(const QString &text);
bool marqueeLooksLikeWarningWord(const QString &text);

// Number formats (locale-independent).
QString marqueeFormatSpeed(double bytesPerSecond);
QString marqueeFormatEtaClock(qint64 seconds);
QString marqueeFormatByteSize(qint64 bytes);

// Progress lines.
QList<MarqueeRichLine> marqueeProgressRichLines(const MarqueeProgressSnapshot &snapshot, int lineCount);
void marqueeApplyProgressLines(MarqueeMessage *message, const MarqueeProgressSnapshot &snapshot, int lineCount);
QString marqueeProgressVolatileSignature(const MarqueeProgressSnapshot &snapshot);
QString marqueeProgressStructuralSignature(const QString &key, const MarqueeProgressSnapshot &snapshot, int lineCount);
QString marqueeProgressScrollIdentity(const QString &key, const MarqueeProgressSnapshot &snapshot, int lineCount);
void marqueeApplyHighlightSample(MarqueeMessage *message, int lineCount);
QString marqueeProgressLine1(const MarqueeProgressSnapshot &snapshot);
QString marqueeProgressLine2(const MarqueeProgressSnapshot &snapshot);
QStringList marqueeProgressLines(const MarqueeProgressSnapshot &snapshot, int lineCount);

// Notices, toasts, completions and the idle message.
QString marqueeCompactMultiline(const QString &text);
void marqueeApplyToastLines(MarqueeMessage *message, const QString &title, const QString &text, int lineCount);
void marqueeApplyCompletionLines(MarqueeMessage *message, const QString &title, int count, qint64 bytes);
QString marqueeCompletionText(const QString &title, int count, qint64 bytes);
MarqueeRichLine marqueeBuildCurrentStateLine(const MarqueeCurrentStateInput &input);
void marqueeApplyIdleLines(MarqueeMessage *message, const MarqueeRichLine &stateLine, int lineCount);
QString marqueeLanConnectedNotice(const QStringList &peerNames);
QString marqueeLanDisconnectedNotice(const QStringList &peerNames);
QString marqueeWaitingText();
QString marqueeIdleLine1();

#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

struct MarqueeConfig;

// The four built-in board pictures (ids, file names, display names) and the
// rules that keep a configuration's background choice consistent. Stateless.
QStringList marqueeBuiltInBackgroundIds();
bool marqueeIsBuiltInBackgroundId(const QString &id);
QString marqueeNormalizeBuiltInBackgroundId(const QString &id);
QString marqueeBuiltInBackgroundFileName(const QString &id);
// "assets/marquee_backgrounds/<file>" beside the executable, built whether or
// not the file exists; empty for an id that is not built in.
QString marqueeBuiltInBackgroundAbsolutePath(const QString &id);
QString marqueeBuiltInBackgroundDisplayName(const QString &id);
QString marqueeBuiltInBackgroundComboLabel(const QString &id);
// Keeps only a built-in id; a built-in source without one falls back to the
// user's file. A null pointer is ignored.
void marqueeNormalizeBackgroundSelection(MarqueeConfig *config);
// The file an image background loads, or empty.
QString marqueeResolveBackgroundImagePath(const MarqueeConfig &config);
// Loads the image of an image background. A built-in picture that is
// missing or unreadable sets *missing and logs one warning; a user's file
// that cannot be read just gives a null pixmap.
QPixmap marqueeLoadBackgroundImage(const MarqueeConfig &config, bool *missing = nullptr);

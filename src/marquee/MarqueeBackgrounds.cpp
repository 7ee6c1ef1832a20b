#include "marquee/MarqueeBackgrounds.h"

#include "marquee/MarqueeConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QDebug>
#include <QFileInfo>
#include <QtGlobal>

namespace {
struct BuiltInBackground
{
    const char *id;
    const char *fileName;
    const char *displayName;
};

constexpr BuiltInBackground kBackgrounds[] = {
    {"motherboard_green", "motherboard_green.png", QT_TRANSLATE_NOOP("MarqueeBackgrounds", "基板・グリーン")},
    {"motherboard_blue", "motherboard_blue.png", QT_TRANSLATE_NOOP("MarqueeBackgrounds", "基板・ブルー")},
    {"mountain_sunset", "mountain_sunset.png", QT_TRANSLATE_NOOP("MarqueeBackgrounds", "夕暮れの山岳湖")},
    {"city_night", "city_night.png", QT_TRANSLATE_NOOP("MarqueeBackgrounds", "月夜の都市")},
};

const BuiltInBackground *findBackground(const QString &id)
{
    for (const BuiltInBackground &background : kBackgrounds) {
        if (id == QLatin1String(background.id))
            return &background;
    }
    return nullptr;
}
} // namespace

QStringList marqueeBuiltInBackgroundIds()
{
    QStringList ids;
    for (const BuiltInBackground &background : kBackgrounds)
        ids.append(QString::fromLatin1(background.id));
    return ids;
}

bool marqueeIsBuiltInBackgroundId(const QString &id)
{
    return findBackground(id) != nullptr;
}

QString marqueeNormalizeBuiltInBackgroundId(const QString &id)
{
    return marqueeIsBuiltInBackgroundId(id) ? id : QString();
}

QString marqueeBuiltInBackgroundFileName(const QString &id)
{
    const BuiltInBackground *background = findBackground(id);
    return background ? QString::fromLatin1(background->fileName) : QString();
}

QString marqueeBuiltInBackgroundAbsolutePath(const QString &id)
{
    const QString fileName = marqueeBuiltInBackgroundFileName(id);
    if (fileName.isEmpty())
        return {};
    const QString relative = QStringLiteral("%1/%2").arg(QStringLiteral("assets/marquee_backgrounds"), fileName);
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(relative));
}

QString marqueeBuiltInBackgroundDisplayName(const QString &id)
{
    const BuiltInBackground *background = findBackground(id);
    return background ? QCoreApplication::translate("MarqueeBackgrounds", background->displayName) : QString();
}

QString marqueeBuiltInBackgroundComboLabel(const QString &id)
{
    const QString name = marqueeBuiltInBackgroundDisplayName(id);
    if (name.isEmpty())
        return {};
    return QCoreApplication::translate("MarqueeBackgrounds", "標準：%1").arg(name);
}

void marqueeNormalizeBackgroundSelection(MarqueeConfig *config)
{
    if (!config)
        return;
    config->builtInBackgroundId = marqueeNormalizeBuiltInBackgroundId(config->builtInBackgroundId);
    if (config->backgroundSource == 1 && config->builtInBackgroundId.isEmpty())
        config->backgroundSource = 0;
}

QString marqueeResolveBackgroundImagePath(const MarqueeConfig &config)
{
    if (config.backgroundMode != 2)
        return {};
    if (config.backgroundSource == 1)
        return marqueeBuiltInBackgroundAbsolutePath(config.builtInBackgroundId);
    return config.backgroundImagePath.trimmed();
}

QPixmap marqueeLoadBackgroundImage(const MarqueeConfig &config, bool *missing)
{
    if (missing)
        *missing = false;
    if (config.backgroundMode != 2)
        return {};
    const bool builtIn = config.backgroundSource == 1;
    QString path;
    if (builtIn) {
        path = marqueeBuiltInBackgroundAbsolutePath(config.builtInBackgroundId);
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            if (missing)
                *missing = true;
            qWarning().noquote() << QStringLiteral("[Marquee] built-in background not found: %1")
                                        .arg(path.isEmpty() ? config.builtInBackgroundId : path);
            return {};
        }
    } else {
        path = config.backgroundImagePath.trimmed();
    }
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    QPixmap image;
    if (!image.load(path) && builtIn) {
        if (missing)
            *missing = true;
        qWarning().noquote() << QStringLiteral("[Marquee] built-in background not found: %1").arg(path);
    }
    return image;
}

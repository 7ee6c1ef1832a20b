#include "search/SearchAnimationWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

namespace {
const QLoggingCategory &lcSearchAnim()
{
    static const QLoggingCategory category("pelmora.searchanim");
    return category;
}
} // namespace

SearchAnimationWidget::SearchAnimationWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SearchAnimationWidget"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setAlignment(Qt::AlignCenter);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("SearchAnimationLabel"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("QLabel#SearchAnimationLabel{background:transparent;}"));
    layout->addWidget(m_label, 0, Qt::AlignCenter);
    hide();
}

QString SearchAnimationWidget::resolveAssetDir()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {appDir, appDir + QStringLiteral("/.."), QDir::currentPath()};
    for (const QString &base : candidates) {
        const QString dir = base + QStringLiteral("/assets/search_anim");
        if (QFileInfo(dir).isDir())
            return QDir::cleanPath(dir);
    }
    return QString();
}

QPixmap SearchAnimationWidget::loadScaledPixmap(const QString &filePath)
{
    if (!QFileInfo::exists(filePath))
        return QPixmap();
    QImageReader reader(filePath);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > 128 || size.height() > 128))
        reader.setScaledSize(size.scaled(128, 128, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) {
        qCWarning(lcSearchAnim) << "画像の読み込みに失敗しました:" << filePath << reader.errorString();
        return QPixmap();
    }
    return QPixmap::fromImage(image);
}

void SearchAnimationWidget::ensureAssetsLoaded()
{
    if (m_assetsLoaded)
        return;
    m_assetsLoaded = true;
    const QString dir = resolveAssetDir();
    if (dir.isEmpty()) {
        qCInfo(lcSearchAnim) << "assets/search_anim フォルダが見つかりません。検索アニメーションは無効です。";
        return;
    }
    m_start = loadScaledPixmap(dir + QStringLiteral("/search_start.png"));
    m_done = loadScaledPixmap(dir + QStringLiteral("/search_done.png"));
    m_notFound = loadScaledPixmap(dir + QStringLiteral("/search_not_found.png"));
    if (!m_start.isNull() || !m_done.isNull() || !m_notFound.isNull()) {
        auto flag = [](const QPixmap &p) { return p.isNull() ? QStringLiteral("false") : QStringLiteral("true"); };
        qCInfo(lcSearchAnim).noquote() << QStringLiteral("検索状態画像を読み込みました (start=%1, done=%2, notfound=%3) from %4")
                                                .arg(flag(m_start), flag(m_done), flag(m_notFound), dir);
    }
}

bool SearchAnimationWidget::hasAssets()
{
    return !m_start.isNull() || !m_done.isNull() || !m_notFound.isNull();
}

void SearchAnimationWidget::setImage(const QPixmap &pixmap)
{
    if (pixmap.isNull()) {
        hideAnimation();
        return;
    }
    m_label->setPixmap(pixmap);
    show();
}

void SearchAnimationWidget::showStart()
{
    ensureAssetsLoaded();
    setImage(m_start);
}

void SearchAnimationWidget::showDone(bool notFound)
{
    ensureAssetsLoaded();
    QPixmap picture = notFound ? m_notFound : m_done;
    if (picture.isNull())
        picture = notFound ? m_done : m_notFound;
    setImage(picture);
}

void SearchAnimationWidget::hideAnimation()
{
    m_label->clear();
    hide();
}

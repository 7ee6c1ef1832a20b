#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;

// A small transparent picture for the state of a search (started, done,
// nothing found), read from "assets/search_anim" beside the program. Without
// the pictures it stays hidden. Ready to be placed by a search view; nothing
// places it yet.
class SearchAnimationWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SearchAnimationWidget(QWidget *parent = nullptr);

    bool hasAssets();
    void setImage(const QPixmap &pixmap);
    QLabel *label() const { return m_label; }

    static QString resolveAssetDir();
    static QPixmap loadScaledPixmap(const QString &filePath);

public slots:
    void showStart();
    void showDone(bool notFound = false);
    void hideAnimation();

private:
    void ensureAssetsLoaded();

    QLabel *m_label = nullptr;
    QPixmap m_start;
    QPixmap m_done;
    QPixmap m_notFound;
    bool m_assetsLoaded = false;
};

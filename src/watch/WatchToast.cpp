#include "watch/WatchToast.h"

#include "marquee/PelmoraNotificationRouter.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int MaxWidth = 340;
}

WatchToast::WatchToast(QWidget *host, QObject *owner) : QFrame(host), m_host(host)
{
    Q_UNUSED(owner);
    setObjectName(QStringLiteral("WatchToast"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setWindowFlags(Qt::WindowFlags());
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setMaximumWidth(MaxWidth);
    setStyleSheet(QStringLiteral("QFrame#WatchToast { background: rgba(32,32,32,230); color: white; "
                                 "border-radius: 8px; padding: 8px; }QLabel { color: white; }"));

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("WatchToastTitle"));
    m_title->setWordWrap(true);
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    m_title->setFont(bold);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("WatchToastText"));
    m_text->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    layout->addWidget(m_title);
    layout->addWidget(m_text);

    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void WatchToast::applyDisplayMode()
{
    if (PelmoraNotificationRouter::instance()->shouldUseMarquee()) {
        m_topLevel = false;
        hide();
        return;
    }
    if (m_host && m_host->isVisible() && !m_host->isMinimized()) {
        m_topLevel = false;
        if (parentWidget() != m_host)
            setParent(m_host);
        setWindowFlags(Qt::WindowFlags());
    } else {
        m_topLevel = true;
        setParent(nullptr);
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                       | Qt::WindowDoesNotAcceptFocus);
    }
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void WatchToast::reposition()
{
    if (m_topLevel) {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (m_host && m_host->screen())
            screen = m_host->screen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        move(area.right() - width() - 24, area.bottom() - height() - 24);
        return;
    }
    if (!m_host)
        return;
    move(std::max(8, m_host->width() - width() - 16), std::max(8, m_host->height() - height() - 48));
}

void WatchToast::showMessage(const QString &title, const QString &text, int durationMs)
{
    if (PelmoraNotificationRouter::instance()->shouldUseMarquee()) {
        hide();
        return;
    }
    m_title->setText(title);
    m_text->setText(text);
    applyDisplayMode();
    // Wrapped labels report their one-line width as a hint; take the capped
    // width and the height the layout needs at it, so long texts take more
    // lines instead of being cut.
    const int width = std::min(MaxWidth, std::max(sizeHint().width(), minimumSizeHint().width()));
    const int height = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    resize(width, std::max(height, minimumSizeHint().height()));
    show();
    if (!m_topLevel)
        raise();
    reposition();
    m_hideTimer.stop();
    if (durationMs > 0)
        m_hideTimer.start(durationMs);
}

void WatchToast::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QFrame::mousePressEvent(event);
}

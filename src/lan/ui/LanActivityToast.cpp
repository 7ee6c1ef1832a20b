#include "lan/ui/LanActivityToast.h"

#include "marquee/PelmoraNotificationRouter.h"
#include "platform/TopLevelPlacement.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

LanActivityToast::LanActivityToast(QWidget *host, QObject *owner)
    : QFrame(host)
    , m_host(host)
{
    Q_UNUSED(owner);
    setObjectName(QStringLiteral("LanActivityToast"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setWindowFlags(Qt::Widget);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setMaximumWidth(320);
    setStyleSheet(QStringLiteral("QFrame#LanActivityToast { background: rgba(32,32,32,230); color: white; "
                                 "border-radius: 8px; padding: 8px; }QLabel { color: white; }"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("LanActivityToastTitle"));
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = m_titleLabel->font();
    titleFont.setWeight(QFont::Bold);
    m_titleLabel->setFont(titleFont);
    m_bodyLabel = new QLabel(this);
    m_bodyLabel->setObjectName(QStringLiteral("LanActivityToastBody"));
    m_bodyLabel->setWordWrap(true);
    m_bodyLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_bodyLabel);

    // A floating toast has no parent: it still goes with its host window.
    if (host)
        connect(host, &QObject::destroyed, this, &QObject::deleteLater);

    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

QString LanActivityToast::titleText() const
{
    return m_titleLabel->text();
}

QString LanActivityToast::bodyText() const
{
    return m_bodyLabel->text();
}

void LanActivityToast::showMessage(const QString &title, const QString &body, int durationMs)
{
    updateMessage(title, body, durationMs);
}

void LanActivityToast::updateMessage(const QString &title, const QString &body, int durationMs)
{
    if (PelmoraNotificationRouter::instance()->shouldUseMarquee()) {
        hide();
        return;
    }
    m_titleLabel->setText(title);
    m_bodyLabel->setText(body);
    applyDisplayMode();
    adjustSize();
    show();
    if (!m_floating)
        raise();
    reposition();
    m_hideTimer.stop();
    if (durationMs > 0)
        m_hideTimer.start(durationMs);
}

void LanActivityToast::becomeEmbedded(QWidget *parent)
{
    hide();
    m_floating = false;
    setParent(parent, Qt::Widget);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void LanActivityToast::applyDisplayMode()
{
    if (PelmoraNotificationRouter::instance()->shouldUseMarquee()) {
        m_floating = false;
        hide();
        return;
    }
    if (!m_host) {
        if (m_floating || parentWidget())
            becomeEmbedded(nullptr);
        return;
    }
    QWidget *top = m_host->window();
    const bool mustFloat = top && top->isMinimized();
    if (mustFloat) {
        if (!m_floating || parentWidget()) {
            hide();
            setParent(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                   | Qt::WindowDoesNotAcceptFocus);
            setAttribute(Qt::WA_ShowWithoutActivating);
            setFocusPolicy(Qt::NoFocus);
            m_floating = true;
        }
        return;
    }
    if (m_floating || parentWidget() != m_host.data())
        becomeEmbedded(m_host.data());
}

// The size hint, at least the given size; wrapped lines get the height they
// need at the width the toast takes (the hint alone is one line short when
// a long text wraps inside the maximum width).
QSize LanActivityToast::fittedSize(int minWidth, int minHeight) const
{
    const QSize hint = sizeHint();
    const int width = std::min(std::max(hint.width(), minWidth), maximumWidth());
    int height = std::max(hint.height(), minHeight);
    if (layout() && layout()->hasHeightForWidth())
        height = std::max(height, layout()->totalHeightForWidth(width));
    return QSize(width, height);
}

void LanActivityToast::reposition()
{
    if (!m_floating) {
        QWidget *parent = parentWidget();
        if (!parent)
            return;
        resize(fittedSize(240, 64));
        move(parent->width() - width() - 16, parent->height() - height() - 16);
        return;
    }
    QScreen *screen = m_host ? m_host->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    resize(fittedSize(280, 72));
    // A Wayland compositor places top-level windows itself.
    if (!TopLevelPlacement::selfPlacementHonoured())
        return;
    const QRect area = screen->availableGeometry();
    move(area.right() + 1 - width() - 16, area.bottom() + 1 - height() - 16);
}

void LanActivityToast::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QFrame::mousePressEvent(event);
}

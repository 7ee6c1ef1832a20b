#include "app/DialogSizeHelper.h"

#include "app/AppSettingsStore.h"
#include "app/FrameFit.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QList>
#include <QMargins>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
const char PropPersistConnected[] = "_pelmoraSizePersistConnected";
const char PropDesiredMin[] = "_pelmoraDesiredMin";
const char PropContentCorrected[] = "_pelmoraContentSizeCorrected";

constexpr int MaxWidgetSide = 16777215;

bool atLeastOne(const QSize &s)
{
    return s.width() >= 1 && s.height() >= 1;
}

bool positiveArea(const QRect &r)
{
    return r.width() > 0 && r.height() > 0;
}

int fractionOf(int side, double fraction)
{
    return qMax(1, int(double(side) * fraction));
}

// Each side limited to the fraction of the available side.
QSize limitTo(const QSize &size, const QRect &available, double fraction)
{
    if (!positiveArea(available))
        return size;
    return QSize(qMin(size.width(), fractionOf(available.width(), fraction)),
                 qMin(size.height(), fractionOf(available.height(), fraction)));
}

QSize raiseTo(const QSize &size, const QSize &minimum)
{
    return QSize(qMax(size.width(), minimum.width()), qMax(size.height(), minimum.height()));
}

// Raise each side toward the hint, by at most 6/5 of `capBase`.
int growToward(int side, int hint, int capBase)
{
    return qMax(side, qMin(hint, capBase * 6 / 5));
}

void saveDialogSize(QDialog *dialog)
{
    const QByteArray name = dialog->objectName().toLatin1();
    if (!name.isEmpty() && atLeastOne(dialog->size()))
        DialogSizeHelper::saveSize(name, dialog->size());
}
} // namespace

namespace DialogSizeHelper {

QRect availableGeometryFor(const QWidget *widget)
{
    QScreen *screen = nullptr;
    if (widget) {
        screen = widget->screen();
        if (!screen && widget->windowHandle())
            screen = widget->windowHandle()->screen();
        if (!screen && widget->parentWidget())
            screen = widget->parentWidget()->window()->screen();
        if (!screen)
            screen = QGuiApplication::screenAt(widget->mapToGlobal(QPoint(1, 1)));
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(0, 0, 1920, 1080);
    return screen->availableGeometry();
}

QSize clampSize(const QSize &size, const QWidget *widget, double fraction)
{
    if (!atLeastOne(size))
        return size;
    return limitTo(size, availableGeometryFor(widget), fraction);
}

QSize ensureMinimum(const QSize &size, const QSize &minimum)
{
    if (minimum.width() < 0 || minimum.height() < 0)
        return size;
    return raiseTo(size, minimum);
}

QSize boundedMinimumSize(const QSize &size, const QWidget *widget, double fraction)
{
    const QSize base = atLeastOne(size) ? size : QSize(FallbackMinWidth, FallbackMinHeight);
    return limitTo(base, availableGeometryFor(widget), fraction);
}

QRect availableGeometryAround(const QRect &frame, const QWidget *widget)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<QRect> areas;
    for (const QScreen *screen : screens)
        areas.append(screen->availableGeometry());
    const qsizetype holding = FrameFit::areaHoldingMost(frame, areas);
    return holding >= 0 ? areas.at(holding) : availableGeometryFor(widget);
}

QRect fittedFrame(const QWidget *widget, const QRect &available, const QMargins &margins)
{
    const QRect frame = widget->geometry().marginsAdded(margins);
    const QSize leastClient = widget->minimumSize().expandedTo(QSize(LeastClientSide, LeastClientSide));
    return FrameFit::fitted(frame, available, leastClient.grownBy(margins));
}

void fitFrameInside(QWidget *widget, const QRect &available, const QMargins &margins)
{
    if (!widget)
        return;
    const QRect placed = fittedFrame(widget, available, margins);
    // The window goes where its frame is placed, by the window inside the
    // frame: a window not shown yet keeps that place through the resizes
    // its layout makes before the window manager frames it. (An inner
    // widget has no frame and takes the placed rectangle.)
    const QRect client = placed.marginsRemoved(margins);
    if (client != widget->geometry())
        widget->setGeometry(client);
}

void keepInsideAvailableGeometry(QWidget *widget)
{
    if (!widget)
        return;
    fitFrameInside(widget, availableGeometryFor(widget),
                   FrameFit::marginsAround(widget->geometry(), widget->frameGeometry()));
}

void ensureContentFitsOnce(QWidget *widget)
{
    if (!widget || widget->property(PropContentCorrected).toBool())
        return;
    widget->setProperty(PropContentCorrected, true);

    const QVariant stored = widget->property(PropDesiredMin);
    const QSize desired = stored.canConvert<QSize>() ? stored.toSize() : QSize();
    const QSize source = (desired.width() >= 0 && desired.height() >= 0) ? desired : widget->minimumSize();
    QSize size = atLeastOne(source) ? source : QSize(FallbackMinWidth, FallbackMinHeight);

    const QSize minHint = widget->minimumSizeHint();
    if (atLeastOne(minHint))
        size = raiseTo(size, minHint);
    const QSize hint = widget->sizeHint();
    if (atLeastOne(hint)) {
        size = QSize(growToward(size.width(), hint.width(), qMax(widget->width(), source.width())),
                     growToward(size.height(), hint.height(), qMax(widget->height(), source.height())));
    }
    const QRect available = availableGeometryFor(widget);
    size = limitTo(size, available, ScreenFraction);

    widget->setMinimumSize(raiseTo(widget->minimumSize(), size));
    if (widget->width() < size.width() || widget->height() < size.height())
        widget->resize(limitTo(raiseTo(widget->size(), size), available, ScreenFraction));
    keepInsideAvailableGeometry(widget);
}

void settleContentSize(QWidget *widget)
{
    if (widget && widget->property(PropDesiredMin).isValid())
        ensureContentFitsOnce(widget);
}

void centerOnParent(QWidget *widget, QWidget *parent)
{
    if (!widget)
        return;
    QWidget *top = parent ? parent->window() : nullptr;
    const QRect reference = top ? top->frameGeometry() : availableGeometryFor(widget);
    QRect frame = widget->frameGeometry();
    frame.moveCenter(reference.center());
    widget->move(frame.topLeft());
    keepInsideAvailableGeometry(widget);
}

QString windowSizeKey(const QByteArray &name)
{
    return QStringLiteral("windowSize/") + QString::fromLatin1(name);
}

QSize loadSavedSize(const QByteArray &name)
{
    const QVariant value = AppSettingsStore::value(windowSizeKey(name));
    if (value.typeId() == QMetaType::QSize)
        return value.toSize();
    return QSize(-1, -1);
}

void saveSize(const QByteArray &name, const QSize &size)
{
    if (!atLeastOne(size))
        return;
    AppSettingsStore::setValue(windowSizeKey(name), size);
    AppSettingsStore::save();
}

void applyRestoredOrDefault(QWidget *widget, const QSize &defaultSize, const QSize &desiredMinimum)
{
    if (!widget)
        return;
    if (QLayout *layout = widget->layout())
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    if (auto *dialog = qobject_cast<QDialog *>(widget)) {
        dialog->setSizeGripEnabled(true);
        if (!dialog->objectName().isEmpty() && !dialog->property(PropPersistConnected).toBool()) {
            dialog->setProperty(PropPersistConnected, true);
            QObject::connect(dialog, &QDialog::finished, dialog, [dialog](int) { saveDialogSize(dialog); });
        }
    }

    const QSize baseMin = atLeastOne(desiredMinimum) ? desiredMinimum : QSize(FallbackMinWidth, FallbackMinHeight);
    QSize minimum = baseMin;
    const QSize minHint = widget->minimumSizeHint();
    if (atLeastOne(minHint))
        minimum = raiseTo(minimum, minHint);
    const QSize hint = widget->sizeHint();
    if (atLeastOne(hint)) {
        minimum = QSize(growToward(minimum.width(), hint.width(), minimum.width()),
                        growToward(minimum.height(), hint.height(), minimum.height()));
    }
    const QRect available = availableGeometryFor(widget);
    minimum = limitTo(minimum, available, ScreenFraction);
    widget->setMinimumSize(minimum);
    widget->setMaximumSize(MaxWidgetSide, MaxWidgetSide);

    const QByteArray name = widget->objectName().toLatin1();
    const QSize saved = name.isEmpty() ? QSize() : loadSavedSize(name);
    QSize target;
    if (atLeastOne(saved))
        target = raiseTo(saved, minimum);
    else if (defaultSize.width() >= 0 && defaultSize.height() >= 0)
        target = raiseTo(defaultSize, minimum);
    else
        target = minimum;
    target = limitTo(target, available, ScreenFraction);

    widget->resize(target);
    keepInsideAvailableGeometry(widget);
    widget->setProperty(PropDesiredMin, baseMin);

    QTimer::singleShot(0, widget, [widget] {
        ensureContentFitsOnce(widget);
        // A window shown meanwhile was kept inside as it was shown; moved
        // now by Qt's figures, which lag behind the window manager's while
        // it frames the window, it would go to a place it never had.
        if (!widget->isVisible())
            keepInsideAvailableGeometry(widget);
    });
}

} // namespace DialogSizeHelper

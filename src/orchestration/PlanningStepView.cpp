#include "orchestration/PlanningStepView.h"

#include <QCoreApplication>

namespace {

QString planningText(const char *source)
{
    return QCoreApplication::translate("TransferProgressWindow", source);
}

QString planningWithExtra(QString text, const QString &extra)
{
    if (!extra.isEmpty())
        text += QStringLiteral("\n  ") + extra;
    return text;
}

QString planningMarkerFor(int state, int currentAt, int doneFrom)
{
    if (state >= doneFrom)
        return PlanningStepView::doneMarker();
    if (state == currentAt)
        return PlanningStepView::currentMarker();
    return PlanningStepView::pendingMarker();
}

void planningSortSteps(PlanningStepView &view, const TransferPlanningProgress &p)
{
    const int phase = int(p.phase);
    view.groupTitle = planningText("振り分け準備");
    view.title = planningText("準備中");
    view.stepVisible[3] = false;
    view.stepVisible[0] = phase <= 4;
    view.stepVisible[1] = view.stepVisible[2] = phase >= 1 && phase <= 4;

    const QString caption1 = planningText("対象ファイルを確認");
    const QString caption2 = planningText("このPCで振り分けルールを判定");
    const QString caption3 = planningText("転送計画を作成");
    const QString ing = planningText("中");
    const QString pending = PlanningStepView::pendingMarker();
    const QString current = PlanningStepView::currentMarker();
    const QString done = PlanningStepView::doneMarker();
    const QString step1Done =
        planningWithExtra(done + caption1, p.total > 0 ? planningText("%1件").arg(p.total) : QString());

    switch (phase) {
    case 1:
        view.steps[0] =
            planningWithExtra(current + caption1, p.current > 0 ? planningText("%1件確認").arg(p.current) : QString());
        view.steps[1] = pending + caption2;
        view.steps[2] = pending + caption3;
        break;
    case 2:
        view.steps[0] = step1Done;
        view.steps[1] =
            planningWithExtra(current + caption2 + ing, p.current > 0 ? planningText("%1件").arg(p.current) : QString());
        view.steps[2] = pending + caption3;
        break;
    case 3:
        view.steps[0] = step1Done;
        view.steps[1] = done + caption2;
        view.steps[2] =
            planningWithExtra(current + caption3 + ing, p.current > 0 ? planningText("%1ファイル").arg(p.current) : QString());
        break;
    case 4:
        view.steps[0] = step1Done;
        view.steps[1] = done + caption2;
        view.steps[2] = planningWithExtra(current + planningText("相手PCと転送内容を確認中"),
                                  planningText("ファイルデータはまだ転送していません"));
        break;
    default:
        if (phase > 4) {
            view.steps[0] = planningText("準備中");
        } else {
            view.steps[0] = pending + caption1;
        }
        view.steps[1] = pending + caption2;
        view.steps[2] = pending + caption3;
        break;
    }
    view.compactText = planningText("振り分け準備中");
}

void planningCollectionSteps(PlanningStepView &view, const TransferPlanningProgress &p)
{
    const int phase = int(p.phase);
    const bool withSort = p.collectionFlag;
    view.groupTitle = planningText("差分回収の準備");
    view.title = planningText("LAN差分回収");
    view.stepVisible[0] = view.stepVisible[1] = true;

    int s = 0;
    switch (phase) {
    case 1: s = 1; break;
    case 3: s = 2; break;
    case 2: s = 3; break;
    case 4: s = withSort ? 4 : 3; break;
    default: s = 0; break;
    }
    const QString manifest = planningText("相手PCと転送内容を確認中");
    const QString noData = planningText("ファイルデータはまだ転送していません");

    QString extra1;
    if (phase == 1 && p.current > 0)
        extra1 = planningText("%1件確認").arg(p.current);
    else if (s >= 2 && p.total > 0)
        extra1 = planningText("%1件").arg(p.total);
    view.steps[0] = planningWithExtra(planningMarkerFor(s, 1, 2) + planningText("相手PCのファイルを確認"), extra1);

    view.steps[1] = planningMarkerFor(s, 2, 3) + planningText("このPCのファイルを確認")
                    + (phase == 3 ? planningText("中") : QString());

    if (!withSort) {
        const QString marker = s == 3 ? PlanningStepView::currentMarker()
                               : s == 4 ? PlanningStepView::doneMarker()
                                        : PlanningStepView::pendingMarker();
        view.steps[2] = phase == 4 ? planningWithExtra(marker + manifest, noData) : marker + planningText("転送準備");
        view.stepVisible[2] = true;
        view.stepVisible[3] = false;
    } else {
        const QString marker3 = s == 3 ? PlanningStepView::currentMarker()
                                : s == 4 ? PlanningStepView::doneMarker()
                                         : PlanningStepView::pendingMarker();
        QString step3 = marker3 + planningText("振り分けルールを確認");
        if (phase == 2) {
            step3 += planningText("中");
            if (p.current > 0)
                step3 = planningWithExtra(step3, planningText("%1件").arg(p.current));
        }
        if (!p.ruleNames.isEmpty())
            step3 = planningWithExtra(step3, planningText("使用ルール: %1").arg(p.ruleNames.join(QStringLiteral(" / "))));
        view.steps[2] = step3;
        const QString marker4 = s == 4 ? PlanningStepView::currentMarker() : PlanningStepView::pendingMarker();
        view.steps[3] = phase == 4 ? planningWithExtra(marker4 + manifest, noData) : marker4 + planningText("転送準備");
        view.stepVisible[2] = view.stepVisible[3] = true;
    }
    view.compactText = withSort ? planningText("差分回収・振り分けあり") : planningText("差分回収・振り分けなし");
}

} // namespace

PlanningStepView PlanningStepView::fromProgress(const TransferPlanningProgress &progress)
{
    PlanningStepView view;
    view.detail1 = progress.directionText;
    view.detail1Visible = !progress.directionText.trimmed().isEmpty();
    view.detail2 = progress.secondaryLabel;
    view.detail2Visible = !progress.secondaryLabel.trimmed().isEmpty();
    if (progress.collectionMode)
        planningCollectionSteps(view, progress);
    else
        planningSortSteps(view, progress);
    view.note = planningText("ファイルデータはまだ転送していません");
    return view;
}

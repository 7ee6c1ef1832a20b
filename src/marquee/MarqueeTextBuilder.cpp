#include "marquee/MarqueeTextBuilder.h"


#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {
QString mtbTr(const char *text)
{
    return QCoreApplication::translate("MarqueeTextBuilder", text);
}

const QString kMarqueeSep = QStringLiteral("\u3000");

int mtbClampLines(int lineCount)
{
    return lineCount <= 0 ? 1 : (lineCount > 3 ? 3 : lineCount);
}

// One compiled pattern for the process: counts, clock times and numbers
// with a unit. Unicode properties stay off, so full-width digits and the
// ideographic space are not numbers or blanks.
const QRegularExpression &mtbNumberPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "(?:\\d+\\s*/\\s*\\d+|\\d{1,2}:\\d{2}(?::\\d{2})?|\\d+(?:\\.\\d+)?\\s*(?:MB/s|KB/s|GB|MB|KB|件|%))"));
    return pattern;
}

QString mtbTitleText(const MarqueeProgressSnapshot &s)
{
    const QString t = s.title.trimmed();
    return t.isEmpty() ? mtbTr("転送中") : t;
}

QString mtbFileText(const MarqueeProgressSnapshot &s)
{
    const QString name = s.fileName.trimmed();
    if (!name.isEmpty())
        return name;
    const qsizetype slash = s.folder.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? s.folder : s.folder.mid(slash + 1);
}

QString mtbCountText(const MarqueeProgressSnapshot &s)
{
    if (s.totalCount <= 0)
        return {};
    return QStringLiteral("%1 / %2").arg(QString::number(std::max(s.doneCount, 0)), QString::number(s.totalCount));
}

void mtbPushCount(MarqueeRichLine *line, const MarqueeProgressSnapshot &s)
{
    if (line)
        marqueePushSpan(line, mtbCountText(s), MarqueeSpanRole::Number);
}

void mtbPushRoute(MarqueeRichLine *line, const MarqueeProgressSnapshot &s)
{
    if (!line)
        return;
    const QString src = s.sourceName.trimmed();
    const QString dst = s.destinationName.trimmed();
    if (src.isEmpty())
        return;
    marqueePushSpan(line, src, MarqueeSpanRole::PcName);
    if (!dst.isEmpty()) {
        marqueePushSpan(line, QStringLiteral(" → "), MarqueeSpanRole::Plain);
        marqueePushSpan(line, dst, MarqueeSpanRole::PcName);
    }
}

void mtbPushSpeedEta(MarqueeRichLine *line, const MarqueeProgressSnapshot &s)
{
    if (!line)
        return;
    const QString sp = marqueeFormatSpeed(s.bytesPerSecond);
    const QString clk = marqueeFormatEtaClock(s.remainingSeconds);
    if (!sp.isEmpty())
        marqueePushSpan(line, sp, MarqueeSpanRole::Number);
    if (!clk.isEmpty()) {
        if (!sp.isEmpty())
            marqueePushSpan(line, kMarqueeSep, MarqueeSpanRole::Plain);
        marqueePushSpan(line, mtbTr("残り "), MarqueeSpanRole::Plain);
        marqueePushSpan(line, clk, MarqueeSpanRole::Number);
    }
}

void mtbPushFileAndFolder(MarqueeRichLine *line, const MarqueeProgressSnapshot &s)
{
    if (!line)
        return;
    const QString name = mtbFileText(s);
    if (!name.isEmpty())
        marqueePushSpan(line, name, MarqueeSpanRole::FileName);
    const QString fold = s.folder.trimmed();
    if (fold.isEmpty() || fold == name)
        return;
    if (!name.isEmpty())
        marqueePushSpan(line, kMarqueeSep, MarqueeSpanRole::Plain);
    marqueePushSpan(line, QStringLiteral("→ "), MarqueeSpanRole::Plain);
    marqueePushSpan(line, fold, MarqueeSpanRole::FolderName);
}

bool mtbHasSpeedPart(const MarqueeProgressSnapshot &s)
{
    return !marqueeFormatSpeed(s.bytesPerSecond).isEmpty() || !marqueeFormatEtaClock(s.remainingSeconds).isEmpty();
}

// The non-empty ones of the speed text and "残り %1", joined by "　".
QString mtbSpeedEtaPlain(const MarqueeProgressSnapshot &s)
{
    QStringList parts;
    const QString sp = marqueeFormatSpeed(s.bytesPerSecond);
    const QString clk = marqueeFormatEtaClock(s.remainingSeconds);
    if (!sp.isEmpty())
        parts << sp;
    if (!clk.isEmpty())
        parts << mtbTr("残り %1").arg(clk);
    return parts.join(kMarqueeSep);
}

QString mtbJoinNonEmpty(const QStringList &parts)
{
    QStringList kept;
    for (const QString &p : parts) {
        if (!p.isEmpty())
            kept << p;
    }
    return kept.join(kMarqueeSep);
}

QString mtbFolderArrow(const MarqueeProgressSnapshot &s, const QString &fileText)
{
    const QString fold = s.folder.trimmed();
    if (fold.isEmpty() || fileText == s.folder)
        return {};
    return QStringLiteral("→ %1").arg(fold);
}
} // namespace

// ---- rich-line building blocks ----

void marqueePushSpan(MarqueeRichLine *line, const QString &text, MarqueeSpanRole role)
{
    if (!line || text.isEmpty())
        return;
    if (!line->spans.isEmpty() && line->spans.last().role == role)
        line->spans.last().text += text;
    else
        line->spans.append({text, role});
}

void marqueePushSep(MarqueeRichLine *line)
{
    if (!line)
        return;
    if (!line->spans.isEmpty() && line->spans.last().role == MarqueeSpanRole::Plain)
        line->spans.last().text += kMarqueeSep;
    else
        line->spans.append({kMarqueeSep, MarqueeSpanRole::Plain});
}

void marqueeSyncPlainFromRich(MarqueeMessage *message)
{
    if (!message)
        return;
    message->line1 = message->richLine1.text();
    message->line2 = message->richLine2.text();
    message->line3 = message->richLine3.text();
}

void marqueeFillMissingRichFromPlain(MarqueeMessage *message)
{
    if (!message)
        return;
    const auto fill = [](const QString &plain, MarqueeRichLine &rich) {
        if (rich.text().isEmpty() && !plain.isEmpty())
            rich = marqueeRichWithOptionalNumbers(plain);
    };
    fill(message->line1, message->richLine1);
    fill(message->line2, message->richLine2);
    fill(message->line3, message->richLine3);
}

bool marqueeLooksLikeWarningWord(const QString &text)
{
    return text.contains(QStringLiteral("警告")) || text.contains(QStringLiteral("エラー"))
        || text.contains(QStringLiteral("失敗"));
}

MarqueeRichLine marqueeRichWithOptionalNumbers(const QString &text)
{
    MarqueeRichLine line;
    if (text.isEmpty())
        return line;
    qsizetype pos = 0;
    auto it = mtbNumberPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > pos)
            marqueePushSpan(&line, text.mid(pos, m.capturedStart() - pos), MarqueeSpanRole::Plain);
        marqueePushSpan(&line, m.captured(), MarqueeSpanRole::Number);
        pos = m.capturedEnd();
    }
    if (pos < text.size()) {
        const QString tail = text.mid(pos);
        marqueePushSpan(&line, tail, marqueeLooksLikeWarningWord(tail) ? MarqueeSpanRole::Warning : MarqueeSpanRole::Plain);
    }
    if (line.spans.isEmpty())
        marqueePushSpan(&line, text, marqueeLooksLikeWarningWord(text) ? MarqueeSpanRole::Warning : MarqueeSpanRole::Plain);
    return line;
}

MarqueeRichLine marqueePeerPrefixedLine(const QString &text, const QString &peerName)
{
    const QString name = peerName.trimmed();
    if (name.isEmpty() || !text.startsWith(name))
        return marqueeRichWithOptionalNumbers(text);
    MarqueeRichLine line;
    line.spans.append({name, MarqueeSpanRole::PcName});
    const QString rest = text.mid(name.size());
    if (!rest.isEmpty())
        line.spans.append({rest, MarqueeSpanRole::Plain});
    return line;
}

// ---- number formats ----

QString marqueeFormatSpeed(double x)
{
    if (!std::isfinite(x) || x <= 1.0)
        return {};
    const double m = x / 1048576.0;
    if (m >= 10)
        return QStringLiteral("%1 MB/s").arg(QString::number(qint64(m + 0.5)));
    if (m >= 0.1)
        return QStringLiteral("%1 MB/s").arg(QString::number(m, 'f', 1));
    return QStringLiteral("%1 KB/s").arg(QString::number(qint64(x / 1024.0 + 0.5)));
}

QString marqueeFormatEtaClock(qint64 s)
{
    if (s < 0)
        return {};
    const qint64 k = std::min<qint64>(s, 359999);
    const qint64 h = k / 3600;
    const qint64 m = (k - 3600 * h) / 60;
    const qint64 sec = k % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(two(m), two(sec));
    return QStringLiteral("%1:%2:%3").arg(two(h), two(m), two(sec));
}

QString marqueeFormatByteSize(qint64 bytes)
{
    if (bytes <= 0)
        return {};
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// ---- progress lines ----

QList<MarqueeRichLine> marqueeProgressRichLines(const MarqueeProgressSnapshot &s, int lineCount)
{
    const int n = mtbClampLines(lineCount);
    QList<MarqueeRichLine> lines(n);
    const bool hasRoute = !s.sourceName.trimmed().isEmpty();
    const bool hasCount = s.totalCount > 0;
    const bool hasSpeed = mtbHasSpeedPart(s);
    MarqueeRichLine &first = lines[0];
    marqueePushSpan(&first, mtbTitleText(s), MarqueeSpanRole::Plain);
    if (hasRoute) {
        marqueePushSep(&first);
        mtbPushRoute(&first, s);
    }
    if (n <= 2 && hasCount) {
        marqueePushSep(&first);
        mtbPushCount(&first, s);
    }
    if (n == 1) {
        if (hasSpeed) {
            marqueePushSep(&first);
            mtbPushSpeedEta(&first, s);
        }
        return lines;
    }
    MarqueeRichLine &second = lines[1];
    mtbPushFileAndFolder(&second, s);
    MarqueeRichLine *speedLine = &second;
    if (n >= 3) {
        speedLine = &lines[2];
        mtbPushCount(speedLine, s);
    }
    if (hasSpeed) {
        if (!speedLine->text().isEmpty())
            marqueePushSep(speedLine);
        mtbPushSpeedEta(speedLine, s);
    }
    return lines;
}

void marqueeApplyProgressLines(MarqueeMessage *message, const MarqueeProgressSnapshot &s, int lineCount)
{
    if (!message)
        return;
    const QList<MarqueeRichLine> lines = marqueeProgressRichLines(s, lineCount);
    message->richLine1 = lines.value(0);
    message->richLine2 = lines.size() > 1 ? lines.at(1) : MarqueeRichLine();
    message->richLine3 = lines.size() > 2 ? lines.at(2) : MarqueeRichLine();
    marqueeSyncPlainFromRich(message);
    if (!message->key.isEmpty())
        message->scrollIdentity = marqueeProgressScrollIdentity(message->key, s, lineCount);
}

QString marqueeProgressVolatileSignature(const MarqueeProgressSnapshot &s)
{
    return QStringLiteral("%1|%2").arg(marqueeFormatSpeed(s.bytesPerSecond), marqueeFormatEtaClock(s.remainingSeconds));
}

QString marqueeProgressStructuralSignature(const QString &key, const MarqueeProgressSnapshot &s, int lineCount)
{
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(key, s.fileName.trimmed(), QString::number(s.doneCount), QString::number(s.totalCount),
             QString::number(mtbClampLines(lineCount)));
}

QString marqueeProgressScrollIdentity(const QString &key, const MarqueeProgressSnapshot &s, int lineCount)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(key, s.fileName.trimmed(), s.folder.trimmed(), s.sourceName.trimmed(), s.destinationName.trimmed(),
             QString::number(mtbClampLines(lineCount)));
}

void marqueeApplyHighlightSample(MarqueeMessage *message, int lineCount)
{
    if (!message)
        return;
    MarqueeProgressSnapshot sample;
    sample.title = QStringLiteral("LAN差分回収中");
    sample.sourceName = QStringLiteral("REC-PC");
    sample.destinationName = mtbTr("このPC");
    sample.doneCount = 5;
    sample.totalCount = 12;
    sample.fileName = QStringLiteral("番組A 第03話.ts");
    sample.bytesPerSecond = 117440512.0;
    sample.remainingSeconds = 151;
    marqueeApplyProgressLines(message, sample, lineCount);
}

QString marqueeProgressLine1(const MarqueeProgressSnapshot &s)
{
    QString line = mtbTitleText(s);
    const QString src = s.sourceName.trimmed();
    const QString dst = s.destinationName.trimmed();
    if (!src.isEmpty())
        line += dst.isEmpty() ? QStringLiteral("\u3000%1").arg(src) : QStringLiteral("\u3000%1 → %2").arg(src, dst);
    if (s.totalCount > 0)
        line += QStringLiteral("\u3000%1 / %2%3")
                    .arg(QString::number(std::max(s.doneCount, 0)), QString::number(s.totalCount), mtbTr("件"));
    return line;
}

QString marqueeProgressLine2(const MarqueeProgressSnapshot &s)
{
    const QString f = mtbFileText(s);
    return mtbJoinNonEmpty({f, mtbFolderArrow(s, f), marqueeFormatSpeed(s.bytesPerSecond),
                            marqueeFormatEtaClock(s.remainingSeconds).isEmpty()
                                ? QString()
                                : mtbTr("残り %1").arg(marqueeFormatEtaClock(s.remainingSeconds))});
}

QStringList marqueeProgressLines(const MarqueeProgressSnapshot &s, int lineCount)
{
    const int n = mtbClampLines(lineCount);
    const QString t = mtbTitleText(s);
    const QString k = mtbCountText(s);
    const QString f = mtbFileText(s);
    const QString se = mtbSpeedEtaPlain(s);
    const QString src = s.sourceName.trimmed();
    const QString dst = s.destinationName.trimmed();
    const QString r = (!src.isEmpty() && !dst.isEmpty()) ? QStringLiteral("%1 → %2").arg(src, dst) : src;
    if (n == 1)
        return {mtbJoinNonEmpty({t, k, se})};
    if (n == 2)
        return {k.isEmpty() ? t : t + kMarqueeSep + k, mtbJoinNonEmpty({f, mtbFolderArrow(s, f), se})};
    return {r.isEmpty() ? t : t + kMarqueeSep + r, f, mtbJoinNonEmpty({k, se})};
}

// ---- notices, toasts, completions, idle ----

QString marqueeCompactMultiline(const QString &text)
{
    QStringList kept;
    const QStringList parts = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString part : parts) {
        part = part.trimmed();
        if (part.startsWith(QStringLiteral("共有:")))
            part = part.mid(3).trimmed();
        else if (part.startsWith(QStringLiteral("場所:")))
            part = part.mid(3).trimmed();
        if (!part.isEmpty())
            kept << part;
    }
    return kept.join(QStringLiteral(" / "));
}

void marqueeApplyToastLines(MarqueeMessage *message, const QString &title, const QString &text, int lineCount)
{
    if (!message)
        return;
    const QString compact = marqueeCompactMultiline(text);
    const QStringList parts = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lineCount <= 1) {
        message->line1 = compact.isEmpty() ? title : QStringLiteral("%1\u3000%2").arg(title, compact);
        message->line2.clear();
        message->line3.clear();
    } else if (lineCount == 2) {
        message->line1 = title;
        message->line2 = compact;
        message->line3.clear();
    } else {
        message->line1 = title;
        message->line2 = parts.isEmpty() ? QString() : parts.first().trimmed();
        message->line3 = marqueeCompactMultiline(parts.mid(1).join(QLatin1Char('\n')));
        if (message->line3.isEmpty())
            message->line3 = compact;
    }
    message->richLine1 = marqueeRichWithOptionalNumbers(message->line1);
    message->richLine2 = marqueeRichWithOptionalNumbers(message->line2);
    message->richLine3 = marqueeRichWithOptionalNumbers(message->line3);
}

void marqueeApplyCompletionLines(MarqueeMessage *message, const QString &title, int count, qint64 bytes)
{
    if (!message)
        return;
    QString t = title.trimmed();
    if (t.isEmpty())
        t = mtbTr("完了しました");
    MarqueeRichLine line;
    marqueePushSpan(&line, t, marqueeLooksLikeWarningWord(t) ? MarqueeSpanRole::Warning : MarqueeSpanRole::Plain);
    if (count >= 1) {
        marqueePushSep(&line);
        marqueePushSpan(&line, mtbTr("%1件").arg(count), MarqueeSpanRole::Number);
    }
    const QString size = bytes >= 1 ? marqueeFormatByteSize(bytes) : QString();
    if (!size.isEmpty()) {
        marqueePushSpan(&line, QStringLiteral(" / "), MarqueeSpanRole::Plain);
        marqueePushSpan(&line, size, MarqueeSpanRole::Number);
    }
    message->richLine1 = line;
    message->richLine2 = {};
    message->richLine3 = {};
    marqueeSyncPlainFromRich(message);
}

QString marqueeCompletionText(const QString &title, int count, qint64 bytes)
{
    QString t = title.trimmed();
    if (t.isEmpty())
        t = mtbTr("完了しました");
    QStringList parts;
    if (count > 0)
        parts << mtbTr("%1件").arg(count);
    const QString size = bytes > 0 ? marqueeFormatByteSize(bytes) : QString();
    if (!size.isEmpty())
        parts << size;
    return parts.isEmpty() ? t : t + kMarqueeSep + parts.join(QStringLiteral(" / "));
}

MarqueeRichLine marqueeBuildCurrentStateLine(const MarqueeCurrentStateInput &in)
{
    MarqueeRichLine line;
    const int n = int(in.onlinePeerNames.size());
    const int k = int(in.knownPeerNames.size());
    const auto plain = [&line](const QString &text) { marqueePushSpan(&line, text, MarqueeSpanRole::Plain); };
    if (in.showLanState) {
        if (!in.lanEnabled) {
            plain(mtbTr("LAN: 無効"));
        } else if (n == 1) {
            plain(QStringLiteral("LAN: "));
            marqueePushSpan(&line, in.onlinePeerNames.first(), MarqueeSpanRole::PcName);
            plain(k > 1 ? mtbTr(" 接続中 / %1台オフライン").arg(k - n) : mtbTr(" 接続中"));
        } else if (n > 1) {
            plain(n < k ? mtbTr("LAN: %1台接続中 / %2台オフライン").arg(QString::number(n), QString::number(k - n))
                        : mtbTr("LAN: %1台接続中").arg(n));
        } else if (k == 1) {
            plain(QStringLiteral("LAN: "));
            marqueePushSpan(&line, in.knownPeerNames.first(), MarqueeSpanRole::PcName);
            plain(mtbTr(" オフライン　接続待ち"));
        } else if (k > 1) {
            plain(mtbTr("LAN: %1台オフライン　接続待ち").arg(k));
        } else {
            plain(mtbTr("LAN: 接続待ち"));
        }
        if (!line.text().isEmpty())
            marqueePushSep(&line);
    }
    plain(in.watchActive ? mtbTr("自動振り分け監視中") : mtbTr("待機中"));
    return line;
}

void marqueeApplyIdleLines(MarqueeMessage *message, const MarqueeRichLine &stateLine, int lineCount)
{
    if (!message)
        return;
    MarqueeRichLine first;
    marqueePushSpan(&first, marqueeIdleLine1(), MarqueeSpanRole::Plain);
    if (lineCount <= 1) {
        if (!stateLine.text().isEmpty()) {
            marqueePushSep(&first);
            for (const MarqueeTextSpan &span : stateLine.spans)
                marqueePushSpan(&first, span.text, span.role);
        }
        message->richLine2 = {};
    } else {
        message->richLine2 = stateLine;
    }
    message->richLine1 = first;
    message->richLine3 = {};
    marqueeSyncPlainFromRich(message);
}

QString marqueeLanConnectedNotice(const QStringList &peerNames)
{
    return peerNames.size() == 1 ? mtbTr("LAN: %1に接続しました").arg(peerNames.first()) : mtbTr("LAN: 接続しました");
}

QString marqueeLanDisconnectedNotice(const QStringList &peerNames)
{
    return peerNames.size() == 1 ? mtbTr("LAN: %1との接続が切れました").arg(peerNames.first())
                                 : mtbTr("LAN: 接続が切れました");
}

QString marqueeWaitingText()
{
    return mtbTr("待機中");
}

QString marqueeIdleLine1()
{
    return QStringLiteral("Pelmora");
}

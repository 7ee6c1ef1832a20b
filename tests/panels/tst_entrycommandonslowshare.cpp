#include "FuseShare.h"
#include "LayoutAudit.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "panels/EntryCommand.h"
#include "panels/EntryCommandNews.h"
#include "panels/RenameDialog.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// New folder, new text file and rename in a folder on a slow share (the
// test daemon answering one request at a time after a delay), as the rename
// dialog runs them: a Cancel before the change is sent changes nothing,
// then or later; a Cancel after it undoes only what the command made and
// only while it is unchanged, by nothing that could replace an entry, and
// the dialog tells what came of it, naming the entry; and a command whose
// calls all return completes however long it takes in all, also behind
// other calls to the share.
namespace {

// Each request of the share waits this long; a by-hand run may ask for
// another delay (PELMORA_ECS_DELAY_MS) and limit (PELMORA_ECS_LIMIT_MS).
const int EcsDelayMs = qEnvironmentVariableIntValue("PELMORA_ECS_DELAY_MS") > 0
                           ? qEnvironmentVariableIntValue("PELMORA_ECS_DELAY_MS")
                           : 1000;
// How long a dialog may wait for its command at most.
constexpr int EcsWaitMs = 120000;

struct EcsTree
{
    QString root;
    QString source() const { return root + u"/source"_s; }
    QString share() const { return root + u"/the share"_s; }
    QString shown() const { return share() + u"/shown"_s; }
    QString shownSource() const { return source() + u"/shown"_s; }
};

void ecsStep(const QString &step)
{
    std::fprintf(stderr, "step: %s\n", qPrintable(step));
    std::fflush(stderr);
}

QPushButton *ecsAcceptButton(RenameDialog &dialog)
{
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    for (QAbstractButton *button : buttons->buttons()) {
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

QString ecsLabel(RenameDialog &dialog, const QString &name)
{
    auto *label = dialog.findChild<QLabel *>(name);
    return label && !label->isHidden() ? label->text() : QString();
}

// Opens the dialog of the command on the share and accepts `name`.
std::unique_ptr<RenameDialog> ecsStart(const EcsTree &tree, RenameDialog::Mode mode, const QString &name,
                                       QWidget *parent = nullptr)
{
    auto dialog = std::make_unique<RenameDialog>(mode, parent);
    if (mode == RenameDialog::Rename)
        dialog->initializeRename(tree.shown() + u"/file.txt"_s, false);
    else if (mode == RenameDialog::NewFolder)
        dialog->initializeNewFolder(tree.shown());
    else
        dialog->initializeNewFile(tree.shown());
    dialog->show();
    dialog->findChild<QLineEdit *>()->setText(name);
    ecsAcceptButton(*dialog)->click();
    return dialog;
}

// Queues calls on the share's thread ahead of whatever comes next, as a
// panel's reads of its folder do: `calls` looks at the folder, each of which
// returns after the share's delay.
void ecsQueueReads(const EcsTree &tree, int calls)
{
    const QByteArray folder = NativePath::encode(tree.shown() + u"/other.txt"_s);
    ShareCallGuard::post(tree.shown(), [folder, calls] {
        for (int i = 0; i < calls; ++i) {
            struct stat st;
            (void)::lstat(folder.constData(), &st);
        }
    });
}

// Waits until every call queued on the share's thread before has ended.
bool ecsDrain(const EcsTree &tree)
{
    std::atomic_bool ended{false};
    const QString shown = tree.shown();
    std::thread drain([&ended, shown] {
        ShareCallGuard::run(shown, [] {});
        ended = true;
    });
    const bool done = QTest::qWaitFor([&] { return ended.load(); }, EcsWaitMs);
    drain.join();
    return done;
}

QString ecsAudit(RenameDialog &dialog, const QString &when)
{
    const QStringList problems = PelmoraTest::auditLayout(&dialog);
    return problems.isEmpty() ? QString() : u"layout %1: %2"_s.arg(when, problems.join(u"; "_s));
}

// Cancel once the change is sent; `meanwhile` runs on the server side once
// the change has landed there (`landed`), before the undo can reach it.
// Returns the problem, or empty, with what the dialog said in *said. On a
// share that cannot undo (`noUndo`), the Cancel comes once the plain rename
// is sent, and the dialog must have said that Cancel no longer stops it.
QString ecsCancelAfterSent(RenameDialog &dialog, const std::function<bool()> &landed,
                           const std::function<bool()> &meanwhile, QString *said, QString *resultLabel,
                           bool noUndo = false)
{
    if (!QTest::qWaitFor([&] { return dialog.isChangeSent() && dialog.isChangeUndoable() != noUndo; }, EcsWaitMs))
        return u"the change was never sent"_s;
    // A share's first RENAME_NOREPLACE may be refused without a change: the
    // dialog says it finds out how the share can make it, not that it sent
    // it.
    const QString sentText =
        noUndo ? RenameDialog::tr("変更を共有に送りました。応答を待っています…（この共有では送った変更を元に戻せないため、キャンセルしてもこの変更は止まりません）")
        : dialog.isChangeTrying()
            ? RenameDialog::tr("この共有で変更できる方法を確かめています。応答を待っています…（キャンセルすると、変更されていたときは共有が応答したときに元に戻します）")
            : RenameDialog::tr(
                  "変更を共有に送りました。応答を待っています…（キャンセルすると、共有が応答したときに元に戻します）");
    if (!QTest::qWaitFor([&] { return ecsLabel(dialog, u"RenameWaitLabel"_s) == sentText; }, 5000))
        return u"the dialog did not say the change was sent: %1"_s.arg(ecsLabel(dialog, u"RenameWaitLabel"_s));
    if (const QString why = ecsAudit(dialog, u"sent"_s); !why.isEmpty())
        return why;
    dialog.reject();
    if (!dialog.isVisible() || !dialog.isWaitingForShare())
        return u"the dialog closed at a Cancel after the change was sent, before it was told what came of it"_s;
    if (!QTest::qWaitFor(landed, EcsWaitMs))
        return u"the change never reached the share"_s;
    if (meanwhile && !meanwhile())
        return u"the other user's change could not be made"_s;
    if (!QTest::qWaitFor([&] { return !dialog.isWaitingForShare(); }, EcsWaitMs))
        return u"the dialog never told what came of the change"_s;
    *said = ecsLabel(dialog, u"RenameErrorLabel"_s);
    *resultLabel = ecsLabel(dialog, u"RenameResultLabel"_s);
    if (const QString why = ecsAudit(dialog, u"told"_s); !why.isEmpty())
        return why;
    if (!dialog.isVisible())
        return u"the dialog closed before the user read what came of the change"_s;
    return QString();
}

QString ecsUndoScenario(const EcsTree &tree, const QString &scenario)
{
    const QString file = tree.shownSource() + u"/file.txt"_s;
    const QString renamed = tree.shownSource() + u"/renamed.txt"_s;
    QString said;
    QString result;
    const QString undone = RenameDialog::tr("送った変更は元に戻しました。何も変更されていません。");
    if (scenario == u"new file written"_s) {
        const QString made = tree.shownSource() + u"/made.txt"_s;
        auto dialog = ecsStart(tree, RenameDialog::NewFile, u"made"_s);
        const QString why = ecsCancelAfterSent(
            *dialog, [&] { return QFileInfo::exists(made); },
            [&] {
                // Another user writes 38 bytes into it on the server.
                QFile f(made);
                return f.open(QIODevice::WriteOnly | QIODevice::Append)
                       && f.write(QByteArray(38, 'x')) == 38;
            },
            &said, &result);
        if (!why.isEmpty())
            return why;
        if (QFileInfo(made).size() != 38)
            return u"the file another user wrote into has %1 bytes, not 38"_s.arg(QFileInfo(made).size());
        const QString expected = RenameDialog::keptText(
            {EntryCommand::Outcome::Kept, tree.shown() + u"/made.txt"_s, EntryCommand::Kept::Written, QString()});
        if (said != expected || !said.contains(u"made.txt"_s))
            return u"the dialog said \"%1\", not \"%2\""_s.arg(said, expected);
        return QString();
    }
    if (scenario == u"new folder undone"_s) {
        const QString made = tree.shownSource() + u"/made"_s;
        auto dialog = ecsStart(tree, RenameDialog::NewFolder, u"made"_s);
        const QString why = ecsCancelAfterSent(*dialog, [&] { return QFileInfo(made).isDir(); }, {}, &said, &result);
        if (!why.isEmpty())
            return why;
        if (QFileInfo::exists(made))
            return u"the empty folder made is still there after the undo"_s;
        if (!said.isEmpty() || result != undone)
            return u"the dialog said \"%1\" / \"%2\", not that the change was undone"_s.arg(said, result);
        return QString();
    }
    if (scenario.startsWith(u"rename"_s)) {
        // "split": links show an inode number per name; "copy": links are
        // copies. Neither can be trusted, so the rename ends as a plain one.
        const bool plain = scenario.contains(u"plain"_s) || scenario.contains(u"links"_s);
        const bool other = scenario.contains(u"other file"_s);
        auto dialog = ecsStart(tree, RenameDialog::Rename, u"renamed"_s);
        const QString why = ecsCancelAfterSent(
            *dialog, [&] { return QFileInfo::exists(renamed); },
            [&] { return !other || PelmoraTest::writeFile(file, "another user's file"); }, &said, &result, plain);
        if (!why.isEmpty())
            return why;
        if (!plain && !other) {
            if (!QFileInfo::exists(file) || QFileInfo::exists(renamed) || PelmoraTest::readFile(file) != "file")
                return u"the rename was not undone"_s;
            if (!said.isEmpty() || result != undone)
                return u"the dialog said \"%1\" / \"%2\", not that the change was undone"_s.arg(said, result);
            return QString();
        }
        // The entry keeps its new name; what appeared at the old one stays
        // whole.
        if (PelmoraTest::readFile(renamed) != "file")
            return u"the renamed entry is not at its new name"_s;
        if (other && PelmoraTest::readFile(file) != "another user's file")
            return u"the file that appeared at the old name was replaced: it holds \"%1\""_s.arg(
                QString::fromUtf8(PelmoraTest::readFile(file)));
        if (!other && QFileInfo::exists(file))
            return u"the entry was renamed back on a share without a rename that cannot replace"_s;
        // On a share with a plain rename only, the kernel itself refuses
        // a name it already found taken; either way the user hears which
        // name the entry has now.
        const auto told = [&](EntryCommand::Kept why) {
            return RenameDialog::keptText({EntryCommand::Outcome::Kept, tree.shown() + u"/renamed.txt"_s, why,
                                           tree.shown() + u"/file.txt"_s});
        };
        const QString expected = told(plain && !other ? EntryCommand::Kept::NoSafeRename : EntryCommand::Kept::NameTaken);
        const bool right = said == expected || (plain && said == told(EntryCommand::Kept::NoSafeRename));
        if (!right || !said.contains(u"renamed.txt"_s) || !said.contains(u"file.txt"_s))
            return u"the dialog said \"%1\", not \"%2\""_s.arg(said, expected);
        if (!result.isEmpty())
            return u"the dialog also said \"%1\""_s.arg(result);
        // Its heading names the entry as it is called now.
        if (ecsLabel(*dialog, u"RenameCurrentNameLabel"_s) != u"renamed.txt"_s)
            return u"the dialog heads its text with the name \"%1\", not renamed.txt"_s.arg(
                ecsLabel(*dialog, u"RenameCurrentNameLabel"_s));
        if (QDir(tree.shownSource()).entryList(QDir::Files).size() != (other ? 3 : 2))
            return u"the folder holds %1"_s.arg(QDir(tree.shownSource()).entryList(QDir::Files).join(u", "_s));
        std::printf("%s: the dialog said: %s\n", qPrintable(scenario), qPrintable(said));
        return QString();
    }
    if (scenario == u"closed while undoing"_s) {
        // Cancel once sent, then close the dialog: the entry left as it is
        // is told over the dialog's parent once the share answers.
        QWidget parent;
        parent.resize(900, 600);
        parent.show();
        auto dialog = ecsStart(tree, RenameDialog::Rename, u"renamed"_s, &parent);
        if (!QTest::qWaitFor([&] { return dialog->isChangeSent(); }, EcsWaitMs))
            return u"the change was never sent"_s;
        dialog->reject();
        dialog->reject();
        if (dialog->isVisible())
            return u"a second Cancel did not close the dialog"_s;
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(renamed); }, EcsWaitMs))
            return u"the change never reached the share"_s;
        if (!PelmoraTest::writeFile(file, "another user's file"))
            return u"the other user's file could not be made"_s;
        QMessageBox *box = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    box = parent.findChild<QMessageBox *>(u"RenameKeptBox"_s);
                    return box && box->isVisible();
                },
                EcsWaitMs))
            return u"nobody was told that the entry kept its new name"_s;
        const QString expected = RenameDialog::keptText({EntryCommand::Outcome::Kept,
                                                         tree.shown() + u"/renamed.txt"_s,
                                                         EntryCommand::Kept::NameTaken, tree.shown() + u"/file.txt"_s});
        const QString told = box->text();
        if (const QStringList problems = PelmoraTest::auditLayout(box); !problems.isEmpty())
            return u"layout of the box: "_s + problems.join(u"; "_s);
        box->accept();
        if (told != expected)
            return u"the box said \"%1\", not \"%2\""_s.arg(told, expected);
        if (PelmoraTest::readFile(file) != "another user's file" || PelmoraTest::readFile(renamed) != "file")
            return u"the entries are not as they were left"_s;
        return QString();
    }
    if (scenario.startsWith(u"sent only"_s)) {
        // A share that refuses RENAME_NOREPLACE and links: the dialog says
        // the change was sent only once the plain rename is under way, not
        // while the share answers the calls it refuses.
        const QStringList sentTexts = {
            RenameDialog::tr("変更を共有に送りました。応答を待っています…（この共有では送った変更を元に戻せないため、キャンセルしてもこの変更は止まりません）"),
            RenameDialog::tr("変更を共有に送りました。応答を待っています…（キャンセルすると、共有が応答したときに元に戻します）")};
        const QString logPath = tree.root + u"/share.log"_s;
        const qint64 returnAt = QDateTime::currentMSecsSinceEpoch();
        auto dialog = ecsStart(tree, RenameDialog::Rename, u"renamed"_s);
        qint64 firstSentAt = -1;
        QStringList said;
        const bool ended = QTest::qWaitFor(
            [&] {
                const QString text = ecsLabel(*dialog, u"RenameWaitLabel"_s);
                if (!text.isEmpty() && (said.isEmpty() || said.constLast() != text))
                    said << text;
                if (firstSentAt < 0 && sentTexts.contains(text))
                    firstSentAt = QDateTime::currentMSecsSinceEpoch();
                return !dialog->isWaitingForShare();
            },
            EcsWaitMs);
        if (!ended)
            return u"the rename never ended"_s;
        if (PelmoraTest::readFile(renamed) != "file" || QFileInfo::exists(file))
            return u"the file was not renamed"_s;
        // When the share answered the refused link, and when the rename
        // that changed it reached it (the log's times, in ms).
        qint64 linkAnsweredAt = -1;
        qint64 renameAskedAt = -1;
        for (const QByteArray &line : PelmoraTest::readFile(logPath).split('\n')) {
            const qint64 at = qint64(line.left(line.indexOf(' ')).toDouble() * 1000);
            if (line.contains(" slowLink "))
                linkAnsweredAt = at + EcsDelayMs;
            if (line.contains(" slowRename "))
                renameAskedAt = at;
        }
        std::printf("%s: after Return the refused link was answered at %lld ms, the rename reached the share at "
                    "%lld ms, the dialog first said the change was sent at %lld ms; it said: %s\n",
                    qPrintable(scenario), static_cast<long long>(linkAnsweredAt - returnAt),
                    static_cast<long long>(renameAskedAt - returnAt),
                    static_cast<long long>(firstSentAt < 0 ? -1 : firstSentAt - returnAt),
                    qPrintable(said.join(u" / "_s)));
        if (linkAnsweredAt < 0 || renameAskedAt < 0)
            return u"the share's log does not show the refused link and the rename"_s;
        if (firstSentAt >= 0 && firstSentAt < linkAnsweredAt)
            return u"the dialog said the change was sent %1 ms before the share answered the refused link"_s.arg(
                linkAnsweredAt - firstSentAt);
        return QString();
    }
    if (scenario.startsWith(u"cancel at"_s)) {
        // Cancel while the share answers a call that changes nothing on it:
        // the refused RENAME_NOREPLACE, or a link (which may be taken back).
        // No rename reaches the share after it, and the user hears that
        // nothing changed.
        const QByteArray request = scenario.contains(u"link"_s) ? "slowLink" : "slowRename";
        const QString logPath = tree.root + u"/share.log"_s;
        auto dialog = ecsStart(tree, RenameDialog::Rename, u"renamed"_s);
        if (!QTest::qWaitFor([&] { return PelmoraTest::readFile(logPath).contains(request); }, EcsWaitMs))
            return u"the share was never asked %1"_s.arg(QString::fromLatin1(request));
        dialog->reject();
        if (!QTest::qWaitFor([&] { return !dialog->isWaitingForShare(); }, EcsWaitMs))
            return u"the dialog never told what came of the Cancel"_s;
        if (!ecsDrain(tree))
            return u"the share's thread never ended its calls"_s;
        if (PelmoraTest::readFile(file) != "file" || QFileInfo::exists(renamed))
            return u"the rename cancelled at the share's %1 was made: the folder holds %2"_s.arg(
                QString::fromLatin1(request), QDir(tree.shownSource()).entryList(QDir::Files).join(u", "_s));
        if (QDir(tree.shownSource()).entryList(QDir::Files).size() != 2)
            return u"the folder holds %1"_s.arg(QDir(tree.shownSource()).entryList(QDir::Files).join(u", "_s));
        const QByteArray log = PelmoraTest::readFile(logPath);
        if (log.count("slowRename") != 1)
            return u"the share was asked to rename %1 times"_s.arg(log.count("slowRename"));
        if (dialog->isVisible()) {
            const QString told = ecsLabel(*dialog, u"RenameResultLabel"_s);
            if (told != RenameDialog::tr("キャンセルしました。何も変更されていません。")
                || !ecsLabel(*dialog, u"RenameErrorLabel"_s).isEmpty())
                return u"the dialog said \"%1\" / \"%2\""_s.arg(told, ecsLabel(*dialog, u"RenameErrorLabel"_s));
        }
        return QString();
    }
    if (scenario.startsWith(u"done, links"_s)) {
        // Not cancelled, on a share whose links cannot be trusted: done,
        // one name, the new one, with the file's bytes.
        auto dialog = ecsStart(tree, RenameDialog::Rename, u"renamed"_s);
        if (!QTest::qWaitFor([&] { return !dialog->isWaitingForShare(); }, EcsWaitMs))
            return u"the rename never ended"_s;
        if (dialog->result() != QDialog::Accepted)
            return u"the rename was not done: \"%1\""_s.arg(ecsLabel(*dialog, u"RenameErrorLabel"_s));
        if (!ecsDrain(tree))
            return u"the share's thread never ended its calls"_s;
        const QStringList names = QDir(tree.shownSource()).entryList(QDir::Files);
        if (names != QStringList{u"other.txt"_s, u"renamed.txt"_s} || PelmoraTest::readFile(renamed) != "file")
            return u"the folder holds %1"_s.arg(names.join(u", "_s));
        return QString();
    }
    if (scenario.startsWith(u"cancel before sent"_s)) {
        const bool rename = scenario.contains(u"rename"_s);
        // The panel's reads queued first: the command waits behind them.
        ecsQueueReads(tree, 4);
        auto dialog = ecsStart(tree, rename ? RenameDialog::Rename : RenameDialog::NewFile,
                               rename ? u"renamed"_s : u"made"_s);
        if (!dialog->isWaitingForShare() || dialog->isChangeSent())
            return u"the command was not waiting for the share"_s;
        dialog->reject();
        if (dialog->isVisible() || dialog->result() != QDialog::Rejected)
            return u"the dialog did not close at a Cancel before the change was sent"_s;
        if (!ecsDrain(tree))
            return u"the share's thread never ended its calls"_s;
        if (rename && (!QFileInfo::exists(file) || QFileInfo::exists(renamed)))
            return u"the rename cancelled before it was sent was made later"_s;
        if (!rename && QFileInfo::exists(tree.shownSource() + u"/made.txt"_s))
            return u"the file cancelled before it was sent was made later"_s;
        const QByteArray log = PelmoraTest::readFile(tree.root + u"/share.log"_s);
        if (log.contains("slowRename") || log.contains("slowCreate"))
            return u"the share was asked to change something after the Cancel"_s;
        return QString();
    }
    return u"no such scenario: %1"_s.arg(scenario);
}

// A command whose calls each return after a third of the share's limit
// (shortened here: a third of it, slower than 4 s against 20 s),
// queued behind a panel's reads that last longer than the limit in all, and
// itself longer than the limit: done, never told the share does not
// answer, and not undone afterwards.
QString ecsCompletesScenario(const EcsTree &tree, const QString &scenario)
{
    const int limitMs = qEnvironmentVariableIntValue("PELMORA_ECS_LIMIT_MS") > 0
                            ? qEnvironmentVariableIntValue("PELMORA_ECS_LIMIT_MS")
                            : 3 * EcsDelayMs;
    ShareCallGuard::setHungAfterMsForTesting(limitMs);
    const bool rename = scenario.contains(u"rename"_s);
    const QString target = tree.shownSource() + (rename ? u"/renamed.txt"_s : u"/made"_s);
    QElapsedTimer clock;
    clock.start();
    ecsQueueReads(tree, 5);
    auto dialog = ecsStart(tree, rename ? RenameDialog::Rename : RenameDialog::NewFolder,
                           rename ? u"renamed"_s : u"made"_s);
    bool everNotAnswering = false;
    const bool ended = QTest::qWaitFor(
        [&] {
            everNotAnswering = everNotAnswering || !ShareCallGuard::answers(tree.shown());
            return !dialog->isWaitingForShare();
        },
        EcsWaitMs);
    const qint64 tookMs = clock.elapsed();
    std::printf("%s at %d ms a call (limit %d ms): ended %s after %lld ms, dialog %s, error \"%s\"\n",
                qPrintable(scenario), EcsDelayMs, limitMs, ended ? "yes" : "no", static_cast<long long>(tookMs),
                dialog->result() == QDialog::Accepted ? "accepted" : "open",
                qPrintable(ecsLabel(*dialog, u"RenameErrorLabel"_s)));
    std::fflush(stdout);
    if (!ended)
        return u"the command never ended"_s;
    if (dialog->result() != QDialog::Accepted)
        return u"the command was not done; the dialog said \"%1\""_s.arg(ecsLabel(*dialog, u"RenameErrorLabel"_s));
    if (everNotAnswering)
        return u"the share was taken for not answering while every call returned"_s;
    if (tookMs <= limitMs)
        return u"the command took %1 ms, not longer than the limit: it proves nothing"_s.arg(tookMs);
    // Nothing undoes it later.
    if (!ecsDrain(tree))
        return u"the share's thread never ended its calls"_s;
    QElapsedTimer later;
    later.start();
    (void)QTest::qWaitFor([&] { return later.elapsed() >= 2 * limitMs; }, 4 * limitMs);
    if (!QFileInfo::exists(target) || (rename && QFileInfo::exists(tree.shownSource() + u"/file.txt"_s)))
        return u"the change is not there %1 ms after it was done"_s.arg(later.elapsed());
    return QString();
}

// Every text the dialog shows about a change sent, in both languages on
// the smallest screen.
QString ecsAuditScenario(const EcsTree &tree)
{
    struct Shown
    {
        QString label;
        std::function<QString()> text;
    };
    const QString longName = u"2026-12-17 ドキュメンタリー 特集 第12回 完全版 録画データ.ts"_s;
    const QList<Shown> states = {
        {u"RenameWaitLabel"_s,
         [] {
             return RenameDialog::tr(
                 "変更を共有に送りました。応答を待っています…（キャンセルすると、共有が応答したときに元に戻します）");
         }},
        {u"RenameWaitLabel"_s,
         [] {
             return RenameDialog::tr(
                 "キャンセルしました。送った変更は、共有が応答したときに元に戻します…（閉じても、元に戻せなかったときはお知らせします）");
         }},
        {u"RenameWaitLabel"_s,
         [] {
             return RenameDialog::tr(
                 "共有が応答しません。変更は共有に送られています。共有が応答したときに元に戻し、結果をお知らせします。");
         }},
        {u"RenameResultLabel"_s, [] { return RenameDialog::tr("送った変更は元に戻しました。何も変更されていません。"); }},
        {u"RenameWaitLabel"_s,
         [] {
             return RenameDialog::tr("この共有で変更できる方法を確かめています。応答を待っています…（キャンセルすると、変更されていたときは共有が応答したときに元に戻します）");
         }},
        {u"RenameWaitLabel"_s,
         [] {
             return RenameDialog::tr("キャンセルしました。変更されていたときは、共有が応答したときに元に戻します…（閉じても、元に戻せなかったときはお知らせします）");
         }},
        {u"RenameResultLabel"_s,
         [&] {
             return EntryCommandNews::text(EntryCommand::Kind::Rename, tree.shown() + u"/"_s + longName, longName,
                                           {EntryCommand::Outcome::Withdrawn, QString(), EntryCommand::Kept::None,
                                            QString()});
         }},
        {u"RenameResultLabel"_s,
         [&] {
             return EntryCommandNews::text(EntryCommand::Kind::NewFolder, tree.shown(), longName,
                                           {EntryCommand::Outcome::Withdrawn, QString(), EntryCommand::Kept::None,
                                            QString()});
         }},
        {u"RenameWaitLabel"_s,
         [] {
             return RenameDialog::tr("変更を共有に送りました。応答を待っています…（この共有では送った変更を元に戻せないため、キャンセルしてもこの変更は止まりません）");
         }},
        {u"RenameWaitLabel"_s,
         [] {
             return RenameDialog::tr(
                 "キャンセルしましたが、変更はすでに共有に送られていて、この共有では元に戻せません。共有の応答を待っています…");
         }},
        {u"RenameErrorLabel"_s,
         [&] {
             return RenameDialog::keptText({EntryCommand::Outcome::Kept, tree.shown() + u"/"_s + longName,
                                            EntryCommand::Kept::BothNames, tree.shown() + u"/file.txt"_s});
         }},
        {u"RenameErrorLabel"_s,
         [&] {
             return RenameDialog::keptText({EntryCommand::Outcome::Kept, tree.shown() + u"/"_s + longName,
                                            EntryCommand::Kept::NoSafeRename, tree.shown() + u"/file.txt"_s});
         }},
        {u"RenameErrorLabel"_s,
         [&] {
             return RenameDialog::keptText({EntryCommand::Outcome::Kept, tree.shown() + u"/"_s + longName,
                                            EntryCommand::Kept::NameTaken, tree.shown() + u"/file.txt"_s});
         }},
        {u"RenameErrorLabel"_s,
         [&] {
             return RenameDialog::keptText({EntryCommand::Outcome::Kept, tree.shown() + u"/made.txt"_s,
                                            EntryCommand::Kept::Written, QString()});
         }},
    };
    QStringList problems;
    int n = 0;
    for (const Shown &state : states) {
        ++n;
        problems += PelmoraTest::auditInLanguages(
            [&] {
                auto dialog = std::make_unique<RenameDialog>(RenameDialog::Rename);
                dialog->initializeRename(tree.shown() + u"/file.txt"_s, false);
                auto *label = dialog->findChild<QLabel *>(state.label);
                label->setText(state.text());
                label->show();
                dialog->adjustSize();
                return std::unique_ptr<QWidget>(std::move(dialog));
            },
            {}, {u"ja"_s, u"en"_s}, u"rename-dialog-sent-%1"_s.arg(n));
    }
    return problems.isEmpty() ? QString() : u"layout: "_s + problems.join(u"; "_s);
}

QString ecsScenario(const EcsTree &tree, const QString &scenario)
{
    for (const QString &folder : {tree.source(), tree.share(), tree.shownSource()}) {
        if (!QDir().mkpath(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    if (!PelmoraTest::writeFile(tree.shownSource() + u"/file.txt"_s, "file")
        || !PelmoraTest::writeFile(tree.shownSource() + u"/other.txt"_s, "other"))
        return u"cannot write the files"_s;
    if (scenario == u"audit"_s)
        return ecsAuditScenario(tree);
    // The share's log tells what reached it.
    qputenv("PELMORA_SLOW_SHARE_LOG", NativePath::encode(tree.root + u"/share.log"_s));
    if (scenario.contains(u"plain"_s))
        qputenv("PELMORA_SLOW_SHARE_PLAIN_RENAME", "1");
    if (scenario.contains(u"links split"_s))
        qputenv("PELMORA_SLOW_SHARE_LINKS", "split");
    if (scenario.contains(u"links copy"_s))
        qputenv("PELMORA_SLOW_SHARE_LINKS", "copy");
    PelmoraTest::FuseShare share;
    QString why;
    // The rows on shares whose links cannot be trusted take many turns of
    // the share each: a shorter one keeps them within the test's time.
    const bool quick = scenario.contains(u"links"_s) || scenario.startsWith(u"cancel at"_s);
    const bool mounted = share.mountSlow(tree.source(), tree.share(), quick ? EcsDelayMs / 2 : EcsDelayMs, &why);
    qunsetenv("PELMORA_SLOW_SHARE_PLAIN_RENAME");
    qunsetenv("PELMORA_SLOW_SHARE_LINKS");
    qunsetenv("PELMORA_SLOW_SHARE_LOG");
    if (!mounted)
        return u"the slow share cannot be mounted: %1"_s.arg(why);
    ecsStep(scenario);
    const QString problem = scenario.startsWith(u"completes"_s) ? ecsCompletesScenario(tree, scenario)
                                                                 : ecsUndoScenario(tree, scenario);
    ShareCallGuard::setHungAfterMsForTesting(0);
    (void)ecsDrain(tree);
    return problem;
}

int ecsHelper(const QStringList &arguments)
{
    EcsTree tree;
    tree.root = arguments.value(0);
    const QString scenario = arguments.value(1);
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(arguments.value(2)));
    return PelmoraTest::runInPrivateMountNamespace("entry-command-slow-share-helper",
                                                   [&tree, scenario] { return ecsScenario(tree, scenario); });
}

} // namespace

class TestEntryCommandOnSlowShare : public QObject
{
    Q_OBJECT
private slots:
    void commands_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("new text file, cancelled once sent, 38 bytes written before the undo: kept, told")
            << u"new file written"_s;
        QTest::newRow("new folder, cancelled once sent: undone, told") << u"new folder undone"_s;
        QTest::newRow("rename, cancelled once sent: renamed back, told") << u"rename"_s;
        QTest::newRow("rename, cancelled once sent, another file at the old name: kept, told")
            << u"rename, other file"_s;
        QTest::newRow("rename on a share with a plain rename only, another file at the old name: kept, told")
            << u"rename plain, other file"_s;
        QTest::newRow("rename on a share with a plain rename only: keeps its new name, told")
            << u"rename plain"_s;
        QTest::newRow("rename, cancelled once sent and closed, another file at the old name: told over the parent")
            << u"closed while undoing"_s;
        QTest::newRow("new text file cancelled before it was sent: nothing sent later")
            << u"cancel before sent, new file"_s;
        QTest::newRow("rename cancelled before it was sent: nothing sent later") << u"cancel before sent, rename"_s;
        QTest::newRow("rename behind the panel's reads, every call slow: done") << u"completes, rename"_s;
        QTest::newRow("new folder behind the panel's reads, every call slow: done") << u"completes, new folder"_s;
        QTest::newRow("what the dialog says of a change sent: layout") << u"audit"_s;
    }
    void commands()
    {
        QFETCH(QString, scenario);
        runRow(scenario);
    }
    // Shares that refuse RENAME_NOREPLACE and whose links cannot be told for
    // one file (two inode numbers, or copies), cancelled once the plain
    // rename is sent; then Cancels while a call that changes nothing is
    // under way, and renames there that are not cancelled. In functions of
    // their own, so that each stays within QTest's time for one function.
    void linksAndEarlyCancels_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("rename on a share whose links show two inode numbers, cancelled once sent: one name, told")
            << u"rename links split"_s;
        QTest::newRow("rename on a share whose links are copies, cancelled once sent: one name, told")
            << u"rename links copy"_s;
        QTest::newRow("rename on a share whose links are copies, another file at the old name: kept, told")
            << u"rename links copy, other file"_s;
    }
    void linksAndEarlyCancels()
    {
        QFETCH(QString, scenario);
        runRow(scenario);
    }
    void cancelsAtCallsThatChangeNothing_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("rename on a share with a plain rename only, cancelled at the refused RENAME_NOREPLACE")
            << u"cancel at the refused call, plain"_s;
        QTest::newRow("rename on a share whose links show two inode numbers, cancelled at the link")
            << u"cancel at the link, links split"_s;
        QTest::newRow("rename on a share whose links are copies, cancelled at the link")
            << u"cancel at the link, links copy"_s;
        QTest::newRow("rename on a share whose links show two inode numbers: done, one name")
            << u"done, links split"_s;
        QTest::newRow("rename on a share whose links are copies: done, one name") << u"done, links copy"_s;
    }
    void cancelsAtCallsThatChangeNothing()
    {
        QFETCH(QString, scenario);
        runRow(scenario);
    }
    // "Sent" is said once a call that may change the share is under way,
    // not while the share answers the calls it refuses.
    void sentSaidOnceUnderWay_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("rename on a share with a plain rename only: said sent only at the plain rename")
            << u"sent only at the plain rename, plain"_s;
    }
    void sentSaidOnceUnderWay()
    {
        QFETCH(QString, scenario);
        runRow(scenario);
    }

private:
    void runRow(const QString &scenario)
    {
        static int rowNumber = 0;
        PelmoraTest::useFreshDataRoot(u"entry-command-slow-share-%1"_s.arg(++rowNumber));
        QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/ecs-XXXXXX"_s);
        QVERIFY(dir.isValid());
        const QString screen = dir.filePath(u"screen.json"_s);
        QVERIFY(PelmoraTest::writeFile(screen, R"({"screens":[{"name":"small","x":0,"y":0,"width":1366,)"
                                               R"("height":768,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})"));
        const PelmoraTest::HelperResult result = PelmoraTest::runHelper({dir.path(), scenario, screen}, 280000);
        QVERIFY(result.started);
        QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
        qInfo().noquote() << QString::fromLocal8Bit(result.standardOutput.trimmed());
        QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestEntryCommandOnSlowShare, ecsHelper)
#include "tst_entrycommandonslowshare.moc"

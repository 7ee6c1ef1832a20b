#include "panels/RenameDialog.h"

#include "app/DialogSizeHelper.h"
#include "panels/EntryCommandNews.h"
#include "panels/FilePanelFileOperations.h"
#include "platform/NativeFileStatus.h"
#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace {
constexpr int NoMaximum = 16777215;
// How often a waiting dialog looks whether its change has been sent.
constexpr int SentLookMs = 100;

// Through QDir::filePath (an absolute name stays as it is); the bare name
// when there is no folder.
QString filePathViaQDir(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}
} // namespace

RenameDialog::RenameDialog(Mode mode, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
{
    setupUi();
    setModal(true);
}

RenameDialog::~RenameDialog()
{
    if (m_running)
        m_running->withdraw();
}

QString RenameDialog::invalidNameCharacters()
{
    return QStringLiteral("\\/:*?\"<>|");
}

void RenameDialog::splitBaseNameAndExtension(const QString &name, QString *base, QString *extension)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) {
        *base = name;
        extension->clear();
        return;
    }
    *base = name.left(dot);
    *extension = name.mid(dot + 1);
}

void RenameDialog::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    m_currentCaption = new QLabel(tr("現在の名前:"), this);
    m_currentNameLabel = new QLabel(this);
    m_currentNameLabel->setObjectName(QStringLiteral("RenameCurrentNameLabel"));
    m_currentNameLabel->setWordWrap(false);
    m_currentNameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_currentNameLabel->setTextFormat(Qt::PlainText);
    m_promptLabel = new QLabel(this);
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setClearButtonEnabled(true);
    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("RenameErrorLabel"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #C0392B;"));
    m_errorLabel->hide();
    m_waitLabel = new QLabel(tr("共有の応答を待っています…（キャンセルすると何も変更しません）"), this);
    m_waitLabel->setObjectName(QStringLiteral("RenameWaitLabel"));
    m_waitLabel->setWordWrap(true);
    m_waitLabel->hide();
    m_resultLabel = new QLabel(this);
    m_resultLabel->setObjectName(QStringLiteral("RenameResultLabel"));
    m_resultLabel->setWordWrap(true);
    m_resultLabel->hide();
    m_sentWatch = new QTimer(this);
    m_sentWatch->setInterval(SentLookMs);
    connect(m_sentWatch, &QTimer::timeout, this, [this] { followSent(); });
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_acceptButton = m_buttons->addButton(tr("変更"), QDialogButtonBox::AcceptRole);
    // Return in the name field confirms once, through tryAccept; no button
    // may be the dialog's default as well, or a create would run twice.
    for (QAbstractButton *button : m_buttons->buttons()) {
        if (auto *push = qobject_cast<QPushButton *>(button)) {
            push->setAutoDefault(false);
            push->setDefault(false);
        }
    }

    layout->addWidget(m_currentCaption);
    layout->addWidget(m_currentNameLabel);
    layout->addWidget(m_promptLabel);
    layout->addWidget(m_nameEdit);
    layout->addWidget(m_errorLabel);
    layout->addWidget(m_waitLabel);
    layout->addWidget(m_resultLabel);
    layout->addWidget(m_buttons);

    connect(m_acceptButton, &QPushButton::clicked, this, [this] {
        if (tryAccept())
            accept();
    });
    connect(m_nameEdit, &QLineEdit::returnPressed, this, [this] {
        if (tryAccept())
            accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { clearError(); });
}

void RenameDialog::setPresentation(const QString &title, bool showCurrentName, const QString &prompt,
                                   const QString &acceptText)
{
    setWindowTitle(title);
    m_currentCaption->setVisible(showCurrentName);
    m_currentNameLabel->setVisible(showCurrentName);
    m_promptLabel->setText(prompt);
    m_acceptButton->setText(acceptText);
}

void RenameDialog::fillNameForRename()
{
    if (!m_isDirectory) {
        QString base;
        QString extension;
        splitBaseNameAndExtension(m_oldName, &base, &extension);
        if (!extension.isEmpty()) {
            m_extension = extension;
            m_wholeName = false;
            m_nameEdit->setText(base);
            m_selectionLength = int(base.size());
            return;
        }
    }
    m_extension.clear();
    m_wholeName = true;
    m_nameEdit->setText(m_oldName);
    m_selectionLength = int(m_oldName.size());
}

void RenameDialog::initializeRename(const QString &path)
{
    const QString cleaned = PathText::absoluteCleaned(path);
    // A share that does not answer at once leaves the extension editable as
    // for a file; the rename itself then fails with the usual message.
    initializeRename(path, ShareCallGuard::call<bool>(cleaned, [cleaned] {
                               return NativeFileStatus::isDirectory(cleaned);
                           }).value_or(false));
}

void RenameDialog::initializeRename(const QString &path, bool isDirectory)
{
    m_mode = Rename;
    m_nameOnly = false;
    m_oldPath = PathText::absoluteCleaned(path);
    m_isDirectory = isDirectory;
    const qsizetype slash = m_oldPath.lastIndexOf(QLatin1Char('/'));
    m_parentFolder = slash <= 0 ? QStringLiteral("/") : m_oldPath.left(slash);
    m_oldName = m_oldPath.mid(slash + 1);
    setPresentation(tr("名前の変更"), true, tr("新しい名前:"), tr("変更"));
    m_currentNameLabel->setText(m_oldName);
    fillNameForRename();
    applyContentBasedSize();
}

void RenameDialog::initializeRenameName(const QString &name, bool isDirectory)
{
    m_nameOnly = true;
    m_isDirectory = isDirectory;
    m_oldPath.clear();
    m_parentFolder.clear();
    m_oldName = name;
    setPresentation(tr("名前の変更"), true, tr("新しい名前:"), tr("変更"));
    m_currentNameLabel->setText(m_oldName);
    fillNameForRename();
    applyContentBasedSize();
}

void RenameDialog::initializeNewFolder(const QString &folderPath)
{
    m_mode = NewFolder;
    m_parentFolder = folderPath;
    m_isDirectory = true;
    m_wholeName = true;
    m_extension.clear();
    m_oldPath.clear();
    m_oldName.clear();
    setPresentation(tr("新しいフォルダー"), false, tr("新しいフォルダー名:"), tr("作成"));
    const QString name = tr("新しいフォルダー");
    m_nameEdit->setText(name);
    m_selectionLength = int(name.size());
    applyContentBasedSize();
}

void RenameDialog::initializeNewFile(const QString &folderPath)
{
    m_mode = NewFile;
    m_parentFolder = folderPath;
    m_isDirectory = false;
    m_oldPath.clear();
    m_oldName.clear();
    setPresentation(tr("新しいファイル"), false, tr("新しいファイル名:"), tr("作成"));
    QString base;
    QString extension;
    splitBaseNameAndExtension(tr("新しいテキスト ドキュメント.txt"), &base, &extension);
    if (extension.isEmpty()) {
        m_extension.clear();
        m_wholeName = true;
    } else {
        m_extension = extension;
        m_wholeName = false;
    }
    m_nameEdit->setText(base);
    m_selectionLength = int(base.size());
    applyContentBasedSize();
}

QString RenameDialog::buildFullName() const
{
    const QString text = m_nameEdit->text();
    if (m_wholeName || m_extension.isEmpty())
        return text;
    return text + QLatin1Char('.') + m_extension;
}

bool RenameDialog::validateInput(QString *error) const
{
    const QString text = m_nameEdit->text();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        *error = tr("名前を入力してください。");
        return false;
    }
    if (text != trimmed) {
        *error = tr("名前の前後に空白を含めることはできません。");
        return false;
    }
    if (text.endsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char('.'))) {
        *error = tr("名前の末尾に空白またはピリオドを使用することはできません。");
        return false;
    }
    const QString invalid = invalidNameCharacters();
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || invalid.contains(c)) {
            *error = tr("使用できない文字が含まれています。");
            return false;
        }
    }
    const QString fullName = buildFullName();
    if (m_nameOnly || (m_mode == Rename && fullName == m_oldName))
        return true;
    // On a share the command itself finds a name that is taken, off the
    // window.
    if (commandOnShare())
        return true;
    const QString target = filePathViaQDir(m_parentFolder, fullName);
    const std::optional<bool> taken =
        ShareCallGuard::call<bool>(m_parentFolder, [target] { return NativeFileStatus::exists(target); });
    if (!taken) {
        *error = failureText();
        return false;
    }
    // An entry that is the old one itself (a change of letter case on a file
    // system that ignores it) is no conflict; on Linux the key is exact.
    if (*taken && (m_mode != Rename || !PathKey::equal(PathText::absoluteCleaned(target), m_oldPath))) {
        *error = tr("同じ名前のファイルまたはフォルダーが既に存在します。");
        return false;
    }
    return true;
}

QString RenameDialog::failureText() const
{
    switch (m_mode) {
    case NewFolder:
        return tr("フォルダーを作成できませんでした。");
    case NewFile:
        return tr("ファイルを作成できませんでした。");
    case Rename:
        break;
    }
    return tr("名前を変更できませんでした。");
}

bool RenameDialog::tryAccept()
{
    if (m_running)
        return false;
    QString error;
    if (!validateInput(&error)) {
        if (!error.isEmpty())
            showError(error);
        return false;
    }
    const QString fullName = buildFullName();
    const bool unchanged = m_mode == Rename && fullName == m_oldName;
    if (!m_nameOnly && !unchanged && commandOnShare()) {
        startOnShare(fullName);
        return false;
    }
    if (m_mode == NewFolder || m_mode == NewFile) {
        if (m_nameOnly) {
            m_result = fullName;
            return true;
        }
        QString created;
        QString operationError;
        const bool ok =
            m_mode == NewFolder
                ? FilePanelFileOperations::createFolderAt(m_parentFolder, fullName, &created, &operationError)
                : FilePanelFileOperations::createFileAt(m_parentFolder, fullName, &created, &operationError);
        if (ok) {
            m_result = created;
            return true;
        }
        showError(operationError.isEmpty() ? failureText() : operationError);
        return false;
    }
    if (fullName == m_oldName) {
        m_result = m_nameOnly ? fullName : m_oldPath;
        return true;
    }
    if (m_nameOnly) {
        m_result = fullName;
        return true;
    }
    QString operationError;
    if (FilePanelFileOperations::renamePath(m_oldPath, fullName, &operationError)) {
        m_result = filePathViaQDir(m_parentFolder, fullName);
        return true;
    }
    showError(operationError.isEmpty() ? failureText() : operationError);
    return false;
}

QString RenameDialog::commandPath() const
{
    return m_mode == Rename ? m_oldPath : m_parentFolder;
}

bool RenameDialog::commandOnShare() const
{
    return !ShareCallGuard::shareOf(commandPath()).isEmpty();
}

QString RenameDialog::outcomeText(EntryCommand::Outcome outcome) const
{
    switch (outcome) {
    case EntryCommand::Outcome::Lost:
        switch (m_mode) {
        case NewFolder:
            return tr("共有への接続が切れているため、フォルダーを作成できませんでした。");
        case NewFile:
            return tr("共有への接続が切れているため、ファイルを作成できませんでした。");
        case Rename:
            break;
        }
        return tr("共有への接続が切れているため、名前を変更できませんでした。");
    case EntryCommand::Outcome::NoAnswer:
        switch (m_mode) {
        case NewFolder:
            return tr("共有が応答しないため、フォルダーを作成できませんでした。何も変更していません。");
        case NewFile:
            return tr("共有が応答しないため、ファイルを作成できませんでした。何も変更していません。");
        case Rename:
            break;
        }
        return tr("共有が応答しないため、名前を変更できませんでした。何も変更していません。");
    case EntryCommand::Outcome::Taken:
        return tr("同じ名前のファイルまたはフォルダーが既に存在します。");
    case EntryCommand::Outcome::Missing:
        return tr("対象が見つかりません。");
    default:
        break;
    }
    return failureText();
}

EntryCommand::Kind RenameDialog::commandKind() const
{
    return m_mode == NewFolder ? EntryCommand::Kind::NewFolder
           : m_mode == NewFile ? EntryCommand::Kind::NewFile
                               : EntryCommand::Kind::Rename;
}

void RenameDialog::startOnShare(const QString &fullName)
{
    const EntryCommand::Kind kind = commandKind();
    setWaiting(true);
    m_cancelAsked = false;
    m_userCancelled = false;
    m_closedEarly = false;
    m_sentName = fullName;
    m_promised = std::make_shared<bool>(false);
    // The answer may come after the dialog is gone (closed while a change
    // it sent was being undone): what was left as it is, or whatever came
    // of a change the dialog promised to tell of, is then told over the
    // main window. Held weakly, as the command holds this answer.
    auto command = std::make_shared<std::weak_ptr<EntryCommand>>();
    const QPointer<RenameDialog> self(this);
    const QPointer<QWidget> parent(parentWidget());
    const QString path = commandPath();
    const std::shared_ptr<bool> promised = m_promised;
    const std::shared_ptr<EntryCommand> started = EntryCommand::start(
        QCoreApplication::instance(), kind, path, fullName,
        [self, parent, command, kind, path, fullName, promised](const EntryCommand::Result &result) {
            if (self) {
                self->finishOnShare(command->lock(), result);
                return;
            }
            if (result.outcome == EntryCommand::Outcome::Pending) {
                // The dialog is gone already: the panel still tells that
                // its share does not answer, and what comes of the change
                // is told once it does.
                *promised = true;
                refreshPanel(parent);
                return;
            }
            if (result.outcome == EntryCommand::Outcome::Kept || *promised)
                EntryCommandNews::tellOver(parent, kind, path, fullName, result);
        });
    *command = started;
    m_running = started;
    m_sentWatch->start();
}

void RenameDialog::refreshPanel(QWidget *panel)
{
    if (panel && panel->metaObject()->indexOfSlot("refresh()") >= 0)
        QMetaObject::invokeMethod(panel, "refresh", Qt::QueuedConnection);
}

void RenameDialog::tellShareTroubleTo(RenameDialog *dialog, QWidget *panel)
{
    // The panel reads its folder again at once, as F5 would, and so shows
    // that the share is gone or silent while the dialog still says why the
    // command failed, or waits for the share.
    const QPointer<QWidget> to(panel);
    connect(dialog, &RenameDialog::shareTrouble, dialog, [to] { refreshPanel(to); });
}

QString RenameDialog::keptText(const EntryCommand::Result &result)
{
    return EntryCommandNews::keptText(result);
}

void RenameDialog::followSent()
{
    if (!m_running) {
        m_sentWatch->stop();
        return;
    }
    if (m_cancelAsked)
        return;
    // A call that changed nothing (a share that refused RENAME_NOREPLACE or
    // a link) lets the command be withdrawn again: the text follows.
    QString text;
    if (!m_running->wasSent())
        text = tr("共有の応答を待っています…（キャンセルすると何も変更しません）");
    else if (m_running->sentTrying())
        // A call the share may refuse without changing anything: nothing
        // is said to be sent before the share takes it.
        text = tr("この共有で変更できる方法を確かめています。応答を待っています…（キャンセルすると、変更されていたときは共有が応答したときに元に戻します）");
    else if (m_running->sentUndoable())
        text = tr("変更を共有に送りました。応答を待っています…（キャンセルすると、共有が応答したときに元に戻します）");
    else
        text = tr("変更を共有に送りました。応答を待っています…（この共有では送った変更を元に戻せないため、キャンセルしてもこの変更は止まりません）");
    if (text == m_waitLabel->text())
        return;
    m_waitLabel->setText(text);
    fitHeight();
}

void RenameDialog::finishOnShare(const std::shared_ptr<EntryCommand> &command, const EntryCommand::Result &result)
{
    // The answer of a command the user cancelled before it sent anything
    // changes nothing here.
    if (!command || command != m_running)
        return;
    if (result.outcome == EntryCommand::Outcome::Pending) {
        // The share stopped answering after the change was sent: the
        // command has been withdrawn, and what comes of it is told, here
        // or, once the dialog is closed, over the main window. The panel
        // says meanwhile that its share does not answer.
        m_cancelAsked = true;
        *m_promised = true;
        m_waitLabel->setText(
            tr("共有が応答しません。変更は共有に送られています。共有が応答したときに元に戻し、結果をお知らせします。"));
        m_waitLabel->show();
        fitHeight();
        emit shareTrouble();
        return;
    }
    m_running.reset();
    m_sentWatch->stop();
    if (m_closedEarly) {
        if (result.outcome == EntryCommand::Outcome::Kept || *m_promised)
            EntryCommandNews::tellOver(parentWidget(), commandKind(), commandPath(), m_sentName, result);
        return;
    }
    const bool withdrawn = result.outcome == EntryCommand::Outcome::Undone
                           || result.outcome == EntryCommand::Outcome::Kept
                           || (m_cancelAsked && result.outcome == EntryCommand::Outcome::Withdrawn);
    if (withdrawn) {
        showWithdrawnResult(result);
        return;
    }
    setWaiting(false);
    if (result.outcome == EntryCommand::Outcome::Done) {
        m_result = result.path;
        accept();
        return;
    }
    if (result.kept == EntryCommand::Kept::BothNames) {
        showCurrentNames(result);
        showError(keptText(result));
    } else {
        showError(outcomeText(result.outcome));
    }
    if (result.outcome == EntryCommand::Outcome::Lost || result.outcome == EntryCommand::Outcome::NoAnswer)
        emit shareTrouble();
    m_nameEdit->setFocus(Qt::OtherFocusReason);
}

void RenameDialog::showCurrentNames(const EntryCommand::Result &result)
{
    if (m_mode != Rename || result.path.isEmpty())
        return;
    const QString name = PathText::fileName(result.path);
    if (result.kept == EntryCommand::Kept::BothNames)
        m_currentNameLabel->setText(tr("「%1」と「%2」").arg(PathText::fileName(result.formerPath), name));
    else
        m_currentNameLabel->setText(name);
    m_currentNameLabel->setToolTip(m_currentNameLabel->text());
}

void RenameDialog::showWithdrawnResult(const EntryCommand::Result &result)
{
    // The command is over: the dialog only tells what came of it.
    m_waitLabel->hide();
    m_nameEdit->setReadOnly(true);
    m_acceptButton->setEnabled(false);
    if (QPushButton *cancel = m_buttons->button(QDialogButtonBox::Cancel))
        cancel->setText(tr("閉じる"));
    if (result.outcome == EntryCommand::Outcome::Kept) {
        // The heading names what the entry is called now, as the text below
        // it does.
        showCurrentNames(result);
        showError(keptText(result));
    } else if (result.outcome == EntryCommand::Outcome::Undone) {
        m_resultLabel->setText(tr("送った変更は元に戻しました。何も変更されていません。"));
        m_resultLabel->show();
    } else if (!m_userCancelled) {
        // Withdrawn because the share stopped answering, not by the user:
        // the call under way changed nothing, told by the entry's name.
        m_resultLabel->setText(EntryCommandNews::text(commandKind(), commandPath(), m_sentName, result));
        m_resultLabel->show();
    } else {
        // The call under way at the Cancel returned having changed nothing.
        m_resultLabel->setText(tr("キャンセルしました。何も変更されていません。"));
        m_resultLabel->show();
    }
    fitHeight();
}

void RenameDialog::setWaiting(bool waiting)
{
    if (waiting) {
        clearError();
        m_waitLabel->setText(tr("共有の応答を待っています…（キャンセルすると何も変更しません）"));
    }
    m_resultLabel->hide();
    m_waitLabel->setVisible(waiting);
    m_nameEdit->setReadOnly(waiting);
    m_acceptButton->setEnabled(!waiting);
}

void RenameDialog::reject()
{
    if (m_running) {
        if (m_cancelAsked) {
            // Asked again while a change sent is being undone: the dialog
            // goes, and an entry left as it is is told over its parent.
            m_closedEarly = true;
            QDialog::reject();
            return;
        }
        // Done already: its answer, on its way, closes the dialog as done.
        if (!m_running->withdraw())
            return;
        if (m_running->wasSent()) {
            // Sent already: it is undone once the share answers, and the
            // dialog stays to tell what came of it.
            m_cancelAsked = true;
            m_userCancelled = true;
            m_sentWatch->stop();
            if (m_running->sentTrying())
                m_waitLabel->setText(tr("キャンセルしました。変更されていたときは、共有が応答したときに元に戻します…（閉じても、元に戻せなかったときはお知らせします）"));
            else if (m_running->sentUndoable())
                m_waitLabel->setText(tr("キャンセルしました。送った変更は、共有が応答したときに元に戻します…（閉じても、元に戻せなかったときはお知らせします）"));
            else
                m_waitLabel->setText(tr("キャンセルしましたが、変更はすでに共有に送られていて、この共有では元に戻せません。共有の応答を待っています…"));
            fitHeight();
            return;
        }
        m_running.reset();
        m_sentWatch->stop();
        setWaiting(false);
    }
    QDialog::reject();
}

void RenameDialog::fitHeight()
{
    if (QLayout *dialogLayout = layout())
        dialogLayout->activate();
    const int needed = heightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

void RenameDialog::showError(const QString &text)
{
    m_errorLabel->setText(text);
    m_errorLabel->show();
}

void RenameDialog::clearError()
{
    m_errorLabel->clear();
    m_errorLabel->hide();
}

void RenameDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    applyInitialFocus();
}

void RenameDialog::applyInitialFocus()
{
    m_nameEdit->setFocus(Qt::OtherFocusReason);
    if (m_selectionLength > 0)
        m_nameEdit->setSelection(0, m_selectionLength);
    else
        m_nameEdit->selectAll();
}

void RenameDialog::applyContentBasedSize()
{
    QLayout *dialogLayout = layout();
    if (dialogLayout)
        dialogLayout->activate();
    const QFontMetrics fm(m_nameEdit->font());
    int measured = fm.horizontalAdvance(m_nameEdit->text());
    if (m_mode == Rename) {
        measured = qMax(measured, fm.horizontalAdvance(m_oldName));
        m_currentNameLabel->setToolTip(m_oldName);
    }
    int left = 16;
    int right = 16;
    if (dialogLayout) {
        const QMargins margins = dialogLayout->contentsMargins();
        left = margins.left();
        right = margins.right();
    }
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int focusMargin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this);
    const int contentWidth = measured + left + right + 2 * frame + 4 * focusMargin + 144;

    const QRect available = DialogSizeHelper::availableGeometryFor(this);
    const int upperBound = qMax(320, int(available.width() * 0.9));
    const int minimumWidth = qMin(upperBound, 500);
    setMinimumWidth(minimumWidth);
    setMaximumWidth(NoMaximum);
    const int width = qBound(minimumWidth, contentWidth, upperBound);
    resize(width, 0);
    adjustSize();
    // adjustSize takes the width from the size hint, which a long current
    // name would stretch past the screen; the measured width stands.
    if (this->width() != width)
        resize(width, qMax(height(), minimumSizeHint().height()));
    DialogSizeHelper::keepInsideAvailableGeometry(this);
    DialogSizeHelper::centerOnParent(this, parentWidget());
}

bool RenameDialog::renamePath(const QString &path, QWidget *parent, QString *newPath)
{
    if (path.isEmpty())
        return false;
    RenameDialog dialog(Rename, parent);
    dialog.initializeRename(path);
    tellShareTroubleTo(&dialog, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (newPath)
        *newPath = dialog.resultText();
    return true;
}

bool RenameDialog::renamePath(const QString &path, bool isDirectory, QWidget *parent, QString *newPath)
{
    if (path.isEmpty())
        return false;
    RenameDialog dialog(Rename, parent);
    dialog.initializeRename(path, isDirectory);
    tellShareTroubleTo(&dialog, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (newPath)
        *newPath = dialog.resultText();
    return true;
}

bool RenameDialog::createFolderIn(const QString &folderPath, QWidget *parent, QString *createdPath)
{
    if (folderPath.isEmpty())
        return false;
    RenameDialog dialog(NewFolder, parent);
    dialog.initializeNewFolder(folderPath);
    tellShareTroubleTo(&dialog, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (createdPath)
        *createdPath = dialog.resultText();
    return true;
}

bool RenameDialog::createFileIn(const QString &folderPath, QWidget *parent, QString *createdPath)
{
    if (folderPath.isEmpty())
        return false;
    RenameDialog dialog(NewFile, parent);
    dialog.initializeNewFile(folderPath);
    tellShareTroubleTo(&dialog, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (createdPath)
        *createdPath = dialog.resultText();
    return true;
}

bool RenameDialog::promptRenameName(const QString &currentName, bool isDirectory, QWidget *parent, QString *newName)
{
    if (currentName.trimmed().isEmpty())
        return false;
    RenameDialog dialog(Rename, parent);
    dialog.initializeRenameName(currentName, isDirectory);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (newName)
        *newName = dialog.resultText();
    return true;
}

bool RenameDialog::promptNewFolderName(QWidget *parent, QString *name)
{
    RenameDialog dialog(NewFolder, parent);
    dialog.m_nameOnly = true;
    dialog.initializeNewFolder(QString());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (name)
        *name = dialog.resultText();
    return true;
}

bool RenameDialog::promptNewFileName(QWidget *parent, QString *name)
{
    RenameDialog dialog(NewFile, parent);
    dialog.m_nameOnly = true;
    dialog.initializeNewFile(QString());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (name)
        *name = dialog.resultText();
    return true;
}

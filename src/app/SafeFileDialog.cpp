#include "app/SafeFileDialog.h"

#include "platform/MountTable.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QSettings>

#include <optional>

#include <sys/stat.h>

namespace {

// Where Qt's widget dialog keeps what it remembers between dialogs.
constexpr auto kQtSettingsOrganization = "QtProject";
constexpr auto kQtDialogGroup = "FileDialog";

enum class Place {
    Folder,
    Other, // a file, or nothing
    NoAnswer,
};

// Asked on the thread of the share holding the path (at once for a local
// one), waiting at most the window's short wait.
Place placeOf(const QString &path)
{
    const QByteArray encoded = NativePath::encode(path);
    const std::optional<bool> folder = ShareCallGuard::call<bool>(path, [encoded] {
        struct stat st {};
        return ::stat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    });
    if (!folder)
        return Place::NoAnswer;
    return *folder ? Place::Folder : Place::Other;
}

// Qt's dialog looks at every entry of the folder it lists: a share mounted
// directly in it that does not answer would hold the dialog as much as the
// folder itself. The mount point of such a share, if any.
QString hangingShareMountedIn(const QString &folder)
{
    for (const MountTable::Mount &mount : MountTable::mounts()) {
        if (!ShareCallGuard::isShareType(mount.fsType.toUtf8()) || mount.mountPoint == folder
            || PathText::parentPath(mount.mountPoint) != folder)
            continue;
        if (placeOf(mount.mountPoint) == Place::NoAnswer)
            return mount.mountPoint;
    }
    return QString();
}

// Empty when the folder answers as a folder and holds no share that does
// not; else the share that holds things up (the folder itself when it is
// missing).
QString whyNotSafe(const QString &folder, bool *missing)
{
    *missing = false;
    switch (placeOf(folder)) {
    case Place::NoAnswer: {
        const QString share = ShareCallGuard::shareOf(folder);
        return share.isEmpty() ? folder : share;
    }
    case Place::Other:
        *missing = true;
        return folder;
    case Place::Folder:
        break;
    }
    return hangingShareMountedIn(folder);
}

QString &lastFolder()
{
    static QString folder;
    return folder;
}

QString text(const char *source)
{
    return QCoreApplication::translate("SafeFileDialog", source);
}

} // namespace

SafeFileDialog::SafeFileDialog(const QString &wanted, bool saving)
{
    resolveStart(wanted, saving);
    withholdRememberedPlaces();
}

SafeFileDialog::~SafeFileDialog()
{
    if (m_withheldShortcuts.isEmpty())
        return;
    // The dialog saved its sidebar when it closed; the places it was not
    // shown go back where they were.
    QSettings settings(QSettings::UserScope, QString::fromLatin1(kQtSettingsOrganization));
    settings.beginGroup(QString::fromLatin1(kQtDialogGroup));
    QStringList shortcuts = settings.value(QStringLiteral("shortcuts")).toStringList();
    for (const auto &[row, url] : std::as_const(m_withheldShortcuts)) {
        const QString entry = url.toString();
        if (!shortcuts.contains(entry))
            shortcuts.insert(qBound(0, row, int(shortcuts.size())), entry);
    }
    settings.setValue(QStringLiteral("shortcuts"), shortcuts);
}

QString SafeFileDialog::startPath() const
{
    return m_fileName.isEmpty() ? m_folder : PathText::childPath(m_folder, m_fileName);
}

void SafeFileDialog::resolveStart(const QString &wanted, bool saving)
{
    QString path = QDir::fromNativeSeparators(wanted);
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        // A bare name keeps its name and starts where the last dialog ended.
        m_fileName = PathText::fileName(path);
        path = lastFolder().isEmpty() ? QDir::homePath() : lastFolder();
    } else {
        path = QDir::cleanPath(path);
    }
    // The wanted place: the folder itself, or the folder of the file.
    QString refused;
    bool missing = false;
    if (const QString why = whyNotSafe(path, &missing); why.isEmpty()) {
        m_folder = path;
        return;
    } else if (!missing) {
        refused = why;
        if (saving && m_fileName.isEmpty())
            m_fileName = PathText::fileName(path);
    } else if (path != QLatin1String("/")) {
        if (m_fileName.isEmpty())
            m_fileName = PathText::fileName(path);
        const QString parent = PathText::parentPath(path);
        const QString whyParent = whyNotSafe(parent, &missing);
        if (whyParent.isEmpty()) {
            m_folder = parent;
            return;
        }
        if (!missing)
            refused = whyParent;
    }
    // The home folder, or the root where the home folder is on a share that
    // does not answer either.
    for (const QString &fallback : {QDir::homePath(), QStringLiteral("/")}) {
        m_folder = fallback;
        if (whyNotSafe(fallback, &missing).isEmpty())
            break;
    }
    if (!refused.isEmpty()) {
        m_notice = text("共有フォルダ %1 が応答しないため、%2 から開始します。")
                       .arg(NativePath::displayText(QDir::toNativeSeparators(refused)),
                            NativePath::displayText(QDir::toNativeSeparators(m_folder)));
    }
}

void SafeFileDialog::withholdRememberedPlaces()
{
    QSettings settings(QSettings::UserScope, QString::fromLatin1(kQtSettingsOrganization));
    if (!settings.childGroups().contains(QString::fromLatin1(kQtDialogGroup)))
        return;
    settings.beginGroup(QString::fromLatin1(kQtDialogGroup));
    const auto answers = [](const QString &entry) {
        const QUrl url(entry);
        if (!url.isLocalFile())
            return true;
        const QString path = QDir::cleanPath(url.toLocalFile());
        return ShareCallGuard::shareOf(path).isEmpty() || placeOf(path) != Place::NoAnswer;
    };
    const QString lastVisited = settings.value(QStringLiteral("lastVisited")).toString();
    if (!lastVisited.isEmpty() && !answers(lastVisited))
        settings.setValue(QStringLiteral("lastVisited"), QUrl::fromLocalFile(m_folder).toString());
    for (const QString &key : {QStringLiteral("history"), QStringLiteral("shortcuts")}) {
        const QStringList entries = settings.value(key).toStringList();
        QStringList kept;
        for (int row = 0; row < entries.size(); ++row) {
            if (answers(entries.at(row)))
                kept.append(entries.at(row));
            else if (key == QLatin1String("shortcuts"))
                m_withheldShortcuts.append({row, QUrl(entries.at(row))});
        }
        if (kept.size() != entries.size())
            settings.setValue(key, kept);
    }
}

void SafeFileDialog::showNotice(QFileDialog *dialog) const
{
    if (m_notice.isEmpty())
        return;
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
        auto *line = new QLabel(m_notice, dialog);
        line->setObjectName(QStringLiteral("FileDialogStartNotice"));
        line->setWordWrap(true);
        grid->addWidget(line, grid->rowCount(), 0, 1, grid->columnCount());
        return;
    }
    dialog->setWindowTitle(text("%1 — %2").arg(dialog->windowTitle(), m_notice));
}

int SafeFileDialog::exec(QFileDialog *dialog) const
{
    showNotice(dialog);
    QPointer<QFileDialog> guard(dialog);
    const int result = dialog->exec();
    if (guard && result == QDialog::Accepted)
        lastFolder() = QDir::cleanPath(dialog->directory().absolutePath());
    return result;
}

QString SafeFileDialog::run(QFileDialog::FileMode mode, QFileDialog::AcceptMode accept, QWidget *parent,
                            const QString &caption, const QString &wanted, const QString &filter,
                            QString *selectedFilter, QFileDialog::Options options)
{
    const SafeFileDialog start(wanted, accept == QFileDialog::AcceptSave);
    // On the heap, as the toolkit's own: the parent may go while it is up.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, caption, start.startPath(), filter);
    dialog->setOptions(options);
    dialog->setFileMode(mode);
    dialog->setAcceptMode(accept);
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog->selectNameFilter(*selectedFilter);
    const int result = start.exec(dialog);
    QString chosen;
    if (dialog && result == QDialog::Accepted) {
        chosen = dialog->selectedFiles().value(0);
        if (selectedFilter)
            *selectedFilter = dialog->selectedNameFilter();
    }
    delete dialog;
    return chosen;
}

QString SafeFileDialog::getOpenFileName(QWidget *parent, const QString &caption, const QString &wanted,
                                        const QString &filter, QString *selectedFilter, QFileDialog::Options options)
{
    return run(QFileDialog::ExistingFile, QFileDialog::AcceptOpen, parent, caption, wanted, filter, selectedFilter,
               options);
}

QString SafeFileDialog::getSaveFileName(QWidget *parent, const QString &caption, const QString &wanted,
                                        const QString &filter, QString *selectedFilter, QFileDialog::Options options)
{
    return run(QFileDialog::AnyFile, QFileDialog::AcceptSave, parent, caption, wanted, filter, selectedFilter,
               options);
}

QString SafeFileDialog::getExistingDirectory(QWidget *parent, const QString &caption, const QString &wanted,
                                             QFileDialog::Options options)
{
    return run(QFileDialog::Directory, QFileDialog::AcceptOpen, parent, caption, wanted, QString(), nullptr,
               options);
}

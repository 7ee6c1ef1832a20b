#include "ruleeditor/FileNameCandidatePickerDialog.h"

#include "app/DialogSizeHelper.h"
#include "app/SafeFileDialog.h"
#include "app/TextInputContextMenuFilter.h"
#include "platform/NativePath.h"
#include "ruleeditor/FileNameCandidateListing.h"
#include "sortrules/SortRuleRepository.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

QPlainTextEdit *makeView(QWidget *parent)
{
    // A plain-text view: 100,000 names must load and filter without a pause.
    auto *view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setUndoRedoEnabled(false);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return view;
}

QString cleanSelection(QString text)
{
    text.remove(QChar(0x2029));
    return text.trimmed();
}

bool isDirectory(const QString &path)
{
    struct stat st;
    return ::stat(NativePath::encode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

FileNameCandidatePickerDialog::FileNameCandidatePickerDialog(SortRuleRepository *repository, QWidget *parent)
    : QDialog(parent)
    , m_repository(repository)
{
    setObjectName(QStringLiteral("FileNameCandidatePickerDialog"));
    setWindowTitle(tr("ファイル名取得（検索）"));
    setModal(false);

    auto *layout = new QVBoxLayout(this);

    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(tr("対象フォルダ:"), this));
    m_folderEdit = new QLineEdit(this);
    m_folderEdit->setPlaceholderText(tr("フォルダのパス"));
    m_folderEdit->installEventFilter(new TextInputContextMenuFilter(this));
    folderRow->addWidget(m_folderEdit, 1);
    auto *browseButton = new QPushButton(tr("参照..."), this);
    folderRow->addWidget(browseButton);
    layout->addLayout(folderRow);

    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(tr("検索キーワード:"), this));
    m_searchEdit = new QLineEdit(this);
    m_searchEdit->setPlaceholderText(tr("絞り込みキーワードを入力"));
    m_searchEdit->setClearButtonEnabled(true);
    m_searchEdit->installEventFilter(new TextInputContextMenuFilter(this));
    searchRow->addWidget(m_searchEdit, 1);
    m_searchButton = new QPushButton(tr("検索"), this);
    searchRow->addWidget(m_searchButton);
    layout->addLayout(searchRow);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    auto *leftPane = new QWidget(splitter);
    auto *leftLayout = new QVBoxLayout(leftPane);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *allLabel = new QLabel(tr("全ファイル名一覧 (マウスで範囲選択してコピー可能):"), leftPane);
    allLabel->setWordWrap(true);
    leftLayout->addWidget(allLabel);
    m_allNamesView = makeView(leftPane);
    m_allNamesView->setObjectName(QStringLiteral("allNamesView"));
    leftLayout->addWidget(m_allNamesView, 1);
    auto *rightPane = new QWidget(splitter);
    auto *rightLayout = new QVBoxLayout(rightPane);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(new QLabel(tr("検索結果:"), rightPane));
    m_resultsView = makeView(rightPane);
    m_resultsView->setObjectName(QStringLiteral("resultsView"));
    rightLayout->addWidget(m_resultsView, 1);
    splitter->addWidget(leftPane);
    splitter->addWidget(rightPane);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);
    m_allNamesView->viewport()->installEventFilter(this);
    m_resultsView->viewport()->installEventFilter(this);
    for (ViewFill *fill : {&m_allNamesFill, &m_resultsFill}) {
        fill->view = fill == &m_allNamesFill ? m_allNamesView : m_resultsView;
        fill->timer.setSingleShot(true);
        fill->timer.setInterval(0);
        connect(&fill->timer, &QTimer::timeout, this, [this, fill] { fillMore(fill); });
    }

    m_statusLabel = new QLabel(tr("準備完了"), this);
    m_statusLabel->setStyleSheet(QStringLiteral("color: #2196f3; font-weight: bold;"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_statusLabel);

    auto *bottomRow = new QHBoxLayout;
    bottomRow->addStretch();
    auto *closeButton = new QPushButton(tr("閉じる"), this);
    bottomRow->addWidget(closeButton);
    layout->addLayout(bottomRow);

    // Enter in the folder or search field must not press a button.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    connect(browseButton, &QPushButton::clicked, this, &FileNameCandidatePickerDialog::onBrowseFolder);
    connect(m_folderEdit, &QLineEdit::returnPressed, this, &FileNameCandidatePickerDialog::onLoadFiles);
    connect(m_searchEdit, &QLineEdit::textChanged, this, &FileNameCandidatePickerDialog::performSearch);
    connect(m_searchButton, &QPushButton::clicked, this, &FileNameCandidatePickerDialog::performSearch);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

    if (m_repository) {
        const QString last = m_repository->lastCandidateSourceFolder();
        if (!last.isEmpty()) {
            m_folderEdit->setText(last);
            loadFileNamesFromFolder(last);
        }
    }
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(900, 600), QSize(640, 420));
}

QString FileNameCandidatePickerDialog::extractStationName(const QString &fileName)
{
    return FileNameCandidateListing::extractStationName(fileName);
}

void FileNameCandidatePickerDialog::setInitialFilterHint(const QString &hint)
{
    const QString trimmed = hint.trimmed();
    if (trimmed.isEmpty())
        return;
    if (m_searchEdit->text() == trimmed)
        performSearch();
    else
        m_searchEdit->setText(trimmed);  // the filter runs through the change
}

void FileNameCandidatePickerDialog::loadFileNamesFromFolder(const QString &folder)
{
    QStringList names;
    if (!isDirectory(folder)) {
        QMessageBox::warning(this, tr("読み込み"), tr("フォルダが見つかりません。"));
        return;
    }
    if (!FileNameCandidateListing::listFolder(folder, &names)) {
        QMessageBox::warning(this, tr("読み込み"), tr("フォルダを読み込めませんでした。"));
        return;
    }
    m_allFileNames = names;
    showLines(&m_allNamesFill, names);
    m_statusLabel->setText(tr("ファイルを %1 件読み込みました。").arg(names.size()));
    if (!names.isEmpty()) {
        performSearch();
    } else {
        showLines(&m_resultsFill, QStringList());
        QMessageBox::information(this, tr("読み込み"), tr("ファイルが見つかりませんでした。"));
    }
}

void FileNameCandidatePickerDialog::onLoadFiles()
{
    const QString folder = m_folderEdit->text().trimmed();
    if (folder.isEmpty()) {
        QMessageBox::information(this, tr("読み込み"), tr("対象フォルダを指定してください。"));
        return;
    }
    loadFileNamesFromFolder(folder);
    if (m_repository)
        m_repository->setLastCandidateSourceFolder(folder);
}

void FileNameCandidatePickerDialog::onBrowseFolder()
{
    const QString typed = m_folderEdit->text();
    const QString start = (!typed.trimmed().isEmpty() || !m_repository) ? typed
                                                                         : m_repository->lastCandidateSourceFolder();
    const QString chosen =
        SafeFileDialog::getExistingDirectory(this, tr("対象フォルダを選択"), start, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    m_folderEdit->setText(chosen);
    if (m_repository)
        m_repository->setLastCandidateSourceFolder(chosen);
    loadFileNamesFromFolder(chosen);
}

void FileNameCandidatePickerDialog::performSearch()
{
    const QString keyword = m_searchEdit->text().trimmed();
    if (keyword.isEmpty()) {
        showLines(&m_resultsFill, m_allFileNames);
        m_statusLabel->setText(tr("ファイルを %1 件読み込みました。").arg(m_allFileNames.size()));
        return;
    }
    const QStringList matches = FileNameCandidateListing::filter(m_allFileNames, keyword);
    showLines(&m_resultsFill, matches);
    m_statusLabel->setText(tr("検索結果: %1 件マッチしました。").arg(matches.size()));
}

void FileNameCandidatePickerDialog::showLines(ViewFill *fill, const QStringList &lines)
{
    fill->timer.stop();
    fill->lines = lines;
    fill->shown = qMin(lines.size(), FillSlice);
    fill->view->setPlainText(QStringList(lines.constBegin(), lines.constBegin() + fill->shown).join(QLatin1Char('\n')));
    if (fill->shown < lines.size())
        fill->timer.start();
    else
        fill->lines.clear();
}

void FileNameCandidatePickerDialog::fillMore(ViewFill *fill)
{
    const qsizetype end = qMin(fill->lines.size(), fill->shown + FillSlice);
    QString slice;
    for (qsizetype i = fill->shown; i < end; ++i) {
        slice += QLatin1Char('\n');
        slice += fill->lines.at(i);
    }
    // Appended at the end through a cursor of its own: the view's cursor,
    // selection and scroll position stay where the user left them.
    QTextCursor cursor(fill->view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(slice);
    fill->shown = end;
    if (fill->shown < fill->lines.size())
        fill->timer.start();
    else
        fill->lines.clear();
}

bool FileNameCandidatePickerDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu) {
        QPlainTextEdit *view = nullptr;
        if (watched == m_allNamesView->viewport())
            view = m_allNamesView;
        else if (watched == m_resultsView->viewport())
            view = m_resultsView;
        if (view) {
            runContextMenu(view, static_cast<QContextMenuEvent *>(event));
            return true;  // the view's own menu never shows
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FileNameCandidatePickerDialog::runContextMenu(QPlainTextEdit *view, QContextMenuEvent *event)
{
    const QTextCursor position =
        event->reason() == QContextMenuEvent::Keyboard ? view->textCursor() : view->cursorForPosition(event->pos());
    const QString selected = cleanSelection(view->textCursor().selectedText());
    QTextCursor lineCursor = position;
    lineCursor.movePosition(QTextCursor::StartOfLine);
    lineCursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    const QString line = cleanSelection(lineCursor.selectedText());
    const QString station = extractStationName(line);
    const QString text = selected.isEmpty() ? line : selected;

    QMenu menu(this);
    QAction *patternAction = nullptr;
    QAction *subFolderAction = nullptr;
    QAction *searchTextAction = nullptr;
    QAction *filterAction = nullptr;
    QAction *copyAction = nullptr;
    QAction *stationAction = nullptr;
    if (!text.isEmpty()) {
        patternAction = menu.addAction(tr("パターン名に登録"));
        subFolderAction = menu.addAction(tr("サブフォルダ階層に登録"));
        searchTextAction = menu.addAction(tr("検索する文字列に登録"));
        filterAction = menu.addAction(tr("検索"));
    }
    menu.addSeparator();
    if (!text.isEmpty())
        copyAction = menu.addAction(tr("コピー"));
    if (!station.isEmpty()) {
        // A name is shown as it is; "&" must not become a shortcut marker.
        QString shown = station;
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        stationAction = menu.addAction(tr("放送局名をコピー (%1)").arg(shown));
    }
    menu.addSeparator();
    QAction *selectAllAction = menu.addAction(tr("すべて選択"));

    QAction *chosen = menu.exec(event->globalPos());
    if (!chosen)
        return;
    if (chosen == copyAction)
        QGuiApplication::clipboard()->setText(text);
    else if (chosen == stationAction)
        QGuiApplication::clipboard()->setText(station);
    else if (chosen == patternAction)
        emit registerPatternName(text);
    else if (chosen == subFolderAction)
        emit registerSubFolder(text);
    else if (chosen == searchTextAction)
        emit registerSearchText(text);
    else if (chosen == filterAction)
        m_searchEdit->setText(text);
    else if (chosen == selectAllAction)
        view->selectAll();
}

void FileNameCandidatePickerDialog::closeEvent(QCloseEvent *event)
{
    DialogSizeHelper::saveSize(objectName().toUtf8(), size());
    QDialog::closeEvent(event);
}

void FileNameCandidatePickerDialog::hideEvent(QHideEvent *event)
{
    // Escape, "閉じる" and the window's close button all end here: the size
    // is kept however the window was hidden.
    if (!event->spontaneous())
        DialogSizeHelper::saveSize(objectName().toUtf8(), size());
    QDialog::hideEvent(event);
}

#include "ruleeditor/SubfolderDictionaryDialog.h"

#include "app/DialogSizeHelper.h"
#include "app/MessageBoxHelper.h"
#include "app/TextInputContextMenuFilter.h"
#include "distribution/SortRuleSetAdapter.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "ruleeditor/SubfolderDictionaryEditing.h"
#include "sortrules/SortRuleRepository.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QPointer<SubfolderDictionaryDialog> g_openDialog;

} // namespace

SubfolderDictionaryDialog::SubfolderDictionaryDialog(SortRuleRepository *repository, QWidget *parent)
    : QDialog(parent)
    , m_repository(repository)
{
    setObjectName(QStringLiteral("SubfolderDictionaryDialog"));
    setWindowTitle(tr("サブフォルダ辞書設定"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    setupUi();

    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    store.ensureLoaded();
    m_workingSets = store.sets();
    m_unsavedChanges = false;
    refreshSetCombo(QString());
    refreshEntryTable();
    updateSaveStatus();

    DialogSizeHelper::applyRestoredOrDefault(this, QSize(900, 560), QSize(560, 400));
}

SubfolderDictionaryDialog::~SubfolderDictionaryDialog() = default;

SubfolderDictionaryDialog *SubfolderDictionaryDialog::openInstance()
{
    return g_openDialog.data();
}

bool SubfolderDictionaryDialog::closeOpenInstance()
{
    if (!g_openDialog)
        return true;
    QPointer<SubfolderDictionaryDialog> dialog = g_openDialog;
    if (!dialog->close())
        return false;
    return true;  // closed: deleted later, the pointer clears itself
}

SubfolderDictionaryDialog *SubfolderDictionaryDialog::openSingleton(SortRuleRepository *repository, QWidget *opener)
{
    if (!g_openDialog) {
        // No QObject parent: the window outlives whichever window opened it.
        g_openDialog = new SubfolderDictionaryDialog(repository, nullptr);
        g_openDialog->show();
    }
    SubfolderDictionaryDialog *dialog = g_openDialog.data();
    QWidget *openerWindow = opener ? opener->window() : nullptr;
    if (openerWindow && openerWindow != dialog && openerWindow->isModal()) {
        // A modal opener blocks every window that is not its own; as its
        // transient child the dictionary window takes input beside it.
        if (QWindow *handle = dialog->windowHandle()) {
            openerWindow->winId();
            handle->setTransientParent(openerWindow->windowHandle());
        }
    }
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void SubfolderDictionaryDialog::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto *setRow = new QHBoxLayout;
    setRow->addWidget(new QLabel(tr("辞書セット:"), this));
    m_setCombo = new QComboBox(this);
    m_setCombo->setMinimumWidth(200);
    setRow->addWidget(m_setCombo, 1);
    m_addSetButton = new QPushButton(tr("＋追加"), this);
    m_renameSetButton = new QPushButton(tr("名前変更"), this);
    m_deleteSetButton = new QPushButton(tr("削除"), this);
    setRow->addWidget(m_addSetButton);
    setRow->addWidget(m_renameSetButton);
    setRow->addWidget(m_deleteSetButton);
    layout->addLayout(setRow);

    m_searchEdit = new QLineEdit(this);
    m_searchEdit->setPlaceholderText(tr("フォルダ名・キーワードを検索..."));
    m_searchEdit->installEventFilter(new TextInputContextMenuFilter(this));
    layout->addWidget(m_searchEdit);

    m_entryTable = new QTableWidget(0, 2, this);
    m_entryTable->setHorizontalHeaderLabels({tr("フォルダ名"), tr("キーワード")});
    m_entryTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_entryTable->horizontalHeader()->setStretchLastSection(true);
    m_entryTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_entryTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_entryTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_entryTable->verticalHeader()->hide();
    layout->addWidget(m_entryTable, 1);

    auto *entryRow = new QHBoxLayout;
    m_addEntryButton = new QPushButton(tr("＋項目追加"), this);
    m_editEntryButton = new QPushButton(tr("編集"), this);
    m_deleteEntryButton = new QPushButton(tr("削除"), this);
    m_moveUpButton = new QPushButton(tr("↑"), this);
    m_moveDownButton = new QPushButton(tr("↓"), this);
    m_checkDuplicatesButton = new QPushButton(tr("辞書内の重複をチェック"), this);
    for (QPushButton *button :
         {m_addEntryButton, m_editEntryButton, m_deleteEntryButton, m_moveUpButton, m_moveDownButton})
        entryRow->addWidget(button);
    entryRow->addStretch();
    entryRow->addWidget(m_checkDuplicatesButton);
    layout->addLayout(entryRow);

    auto *testRow = new QHBoxLayout;
    testRow->addWidget(new QLabel(tr("テスト文字列:"), this));
    m_testEdit = new QLineEdit(this);
    m_testEdit->setPlaceholderText(tr("例: 無職転生 II #01 [BS11].ts"));
    m_testEdit->installEventFilter(new TextInputContextMenuFilter(this));
    testRow->addWidget(m_testEdit, 1);
    m_testButton = new QPushButton(tr("判定"), this);
    testRow->addWidget(m_testButton);
    layout->addLayout(testRow);

    m_testResultLabel = new QLabel(tr("結果: —"), this);
    m_testResultLabel->setTextFormat(Qt::PlainText);  // folder names and keywords are never markup
    m_testResultLabel->setWordWrap(true);
    layout->addWidget(m_testResultLabel);

    auto *bottomRow = new QHBoxLayout;
    m_saveStatusLabel = new QLabel(this);
    bottomRow->addWidget(m_saveStatusLabel);
    bottomRow->addStretch();
    m_saveButton = new QPushButton(tr("保存"), this);
    m_closeButton = new QPushButton(tr("閉じる"), this);
    bottomRow->addWidget(m_saveButton);
    bottomRow->addWidget(m_closeButton);
    layout->addLayout(bottomRow);

    // Enter in the search or test field must never press a button.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    connect(m_setCombo, &QComboBox::currentIndexChanged, this, &SubfolderDictionaryDialog::onSetSelectionChanged);
    connect(m_searchEdit, &QLineEdit::textChanged, this, &SubfolderDictionaryDialog::onSearchTextChanged);
    connect(m_addSetButton, &QPushButton::clicked, this, &SubfolderDictionaryDialog::onAddSet);
    connect(m_renameSetButton, &QPushButton::clicked, this, &SubfolderDictionaryDialog::onRenameSet);
    connect(m_deleteSetButton, &QPushButton::clicked, this, &SubfolderDictionaryDialog::onDeleteSet);
    connect(m_addEntryButton, &QPushButton::clicked, this, &SubfolderDictionaryDialog::onAddEntry);
    connect(m_editEntryButton, &QPushButton::clicked, this, &SubfolderDictionaryDialog::onEditEntry);
    connect(m_entryTable, &QTableWidget::cellDoubleClicked, this, &SubfolderDictionaryDialog::onEditEntry);
    connect(m_deleteEntryButton, &QPushButton::clicked, this, &SubfolderDictionaryDialog::onDeleteEntry);
    connect(m_moveUpButton, &QPushButton::clicked, this, &SubfolderDictionaryDialog::onMoveEntryUp);
    connect(m_moveDownButton, &QPushButton::clicked, this, &SubfolderDictionaryDialog::onMoveEntryDown);
    connect(m_checkDuplicatesButton, &QPushButton::clicked, this, &SubfolderDictionaryDialog::onCheckDuplicates);
    connect(m_testButton, &QPushButton::clicked, this, &SubfolderDictionaryDialog::onTestMatch);
    connect(m_saveButton, &QPushButton::clicked, this, &SubfolderDictionaryDialog::onSave);
    connect(m_closeButton, &QPushButton::clicked, this, &SubfolderDictionaryDialog::onCloseClicked);
}

void SubfolderDictionaryDialog::warn(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void SubfolderDictionaryDialog::inform(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

SubfolderDictionarySet *SubfolderDictionaryDialog::currentSet()
{
    const int index = m_setCombo->currentIndex();
    if (index < 0 || index >= m_workingSets.size())
        return nullptr;
    return &m_workingSets[index];
}

QString SubfolderDictionaryDialog::currentEntryId() const
{
    const int row = m_entryTable->currentRow();
    if (row < 0)
        return QString();
    const QTableWidgetItem *item = m_entryTable->item(row, 0);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void SubfolderDictionaryDialog::refreshSetCombo(const QString &selectId)
{
    m_refreshingSetCombo = true;
    const QString wanted = !selectId.isEmpty() ? selectId : m_setCombo->currentData().toString();
    m_setCombo->clear();
    for (const SubfolderDictionarySet &set : std::as_const(m_workingSets))
        m_setCombo->addItem(set.name, set.id);
    int index = m_setCombo->findData(wanted);
    if (index < 0)
        index = 0;
    if (m_setCombo->count() > 0)
        m_setCombo->setCurrentIndex(index);
    m_refreshingSetCombo = false;
}

void SubfolderDictionaryDialog::refreshEntryTable()
{
    m_entryTable->setRowCount(0);
    const SubfolderDictionarySet *set = currentSet();
    if (!set)
        return;
    const QList<int> rows = SubfolderDictionaryEditing::visibleEntries(*set, m_searchEdit->text());
    m_entryTable->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        const SubfolderDictionaryEntry &entry = set->entries.at(rows.at(row));
        auto *folderItem = new QTableWidgetItem(entry.folderName);
        folderItem->setData(Qt::UserRole, entry.id);
        m_entryTable->setItem(row, 0, folderItem);
        m_entryTable->setItem(row, 1, new QTableWidgetItem(entry.keywords.join(QStringLiteral(" / "))));
    }
}

void SubfolderDictionaryDialog::updateSaveStatus()
{
    if (m_unsavedChanges) {
        m_saveStatusLabel->setText(tr("● 未保存の変更があります"));
        m_saveStatusLabel->setStyleSheet(QStringLiteral("color: #e65100; font-weight: bold;"));
    } else {
        m_saveStatusLabel->setText(tr("● 保存済み"));
        m_saveStatusLabel->setStyleSheet(QStringLiteral("color: #2e7d32; font-weight: bold;"));
    }
}

void SubfolderDictionaryDialog::markChanged()
{
    m_unsavedChanges = true;
    updateSaveStatus();
}

void SubfolderDictionaryDialog::onSetSelectionChanged(int)
{
    if (!m_refreshingSetCombo)
        refreshEntryTable();
}

void SubfolderDictionaryDialog::onSearchTextChanged(const QString &)
{
    refreshEntryTable();
}

void SubfolderDictionaryDialog::onAddSet()
{
    bool ok = false;
    const QString answer =
        QInputDialog::getText(this, tr("辞書セット追加"), tr("辞書セット名:"), QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    const QString name = answer.trimmed();
    if (name.isEmpty()) {
        warn(tr("入力エラー"), tr("辞書セット名を入力してください。"));
        return;
    }
    if (SubfolderDictionaryEditing::nameTaken(m_workingSets, name)) {
        warn(tr("重複"), tr("同名の辞書セットが既に存在します。"));
        return;
    }
    const SubfolderDictionarySet set = SubfolderDictionarySet::create(name);
    m_workingSets.append(set);
    m_unsavedChanges = true;
    refreshSetCombo(set.id);
    refreshEntryTable();
    updateSaveStatus();
}

void SubfolderDictionaryDialog::onRenameSet()
{
    SubfolderDictionarySet *set = currentSet();
    if (!set)
        return;
    const QString id = set->id;
    bool ok = false;
    const QString answer = QInputDialog::getText(this, tr("名前変更"), tr("新しい辞書セット名:"), QLineEdit::Normal,
                                                 set->name, &ok);
    if (!ok)
        return;
    const QString name = answer.trimmed();
    if (name.isEmpty()) {
        warn(tr("入力エラー"), tr("辞書セット名を入力してください。"));
        return;
    }
    if (SubfolderDictionaryEditing::nameTaken(m_workingSets, name, id)) {
        warn(tr("重複"), tr("同名の辞書セットが既に存在します。"));
        return;
    }
    const int index = SubfolderDictionaryEditing::indexOfSet(m_workingSets, id);
    if (index < 0)
        return;
    m_workingSets[index].name = name;
    m_unsavedChanges = true;
    refreshSetCombo(id);
    updateSaveStatus();
}

void SubfolderDictionaryDialog::onDeleteSet()
{
    const SubfolderDictionarySet *set = currentSet();
    if (!set)
        return;
    const QString id = set->id;
    const QString name = set->name;
    const int usage = m_repository ? SortRuleSetAdapter::countDictionaryUsage(m_repository->ruleSets(), id) : 0;
    QString message = tr("辞書セット「%1」を削除しますか？").arg(name);
    if (usage > 0)
        message += QLatin1Char('\n') + tr("この辞書は %1 個の振り分けパターンで使用されています。").arg(usage);
    if (MessageBoxHelper::question(this, tr("削除確認"), message, QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (usage > 0
        && MessageBoxHelper::warningQuestion(
               this, tr("削除の最終確認"),
               tr("この辞書を削除すると、参照している %1 個の振り分けパターンで\n辞書自動振り分けが動作しなくなります。\n\n"
                  "ルール側の辞書参照は自動では変更されません。\n本当に削除しますか？")
                   .arg(usage),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;
    const int index = SubfolderDictionaryEditing::indexOfSet(m_workingSets, id);
    if (index < 0)
        return;
    m_workingSets.removeAt(index);
    m_unsavedChanges = true;
    refreshSetCombo(QString());
    refreshEntryTable();
    updateSaveStatus();
}

void SubfolderDictionaryDialog::onAddEntry()
{
    if (!currentSet()) {
        inform(tr("辞書セット"), tr("先に辞書セットを追加してください。"));
        return;
    }
    const QString setId = currentSet()->id;
    SubfolderDictionaryEntry entry = SubfolderDictionaryEntry::create(QString(), QStringList());
    QString error;
    if (editEntryDialog(&entry, &error)) {
        // The set is found again by id: the modal editor ran an event loop.
        const int index = SubfolderDictionaryEditing::indexOfSet(m_workingSets, setId);
        if (index < 0)
            return;
        m_workingSets[index].entries.append(entry);
        markChanged();
        refreshEntryTable();
    } else if (!error.isEmpty()) {
        warn(tr("入力エラー"), error);
    }
}

void SubfolderDictionaryDialog::onEditEntry()
{
    SubfolderDictionarySet *set = currentSet();
    const QString entryId = currentEntryId();
    if (!set || entryId.isEmpty())
        return;
    const QString setId = set->id;
    const int at = SubfolderDictionaryEditing::indexOfEntry(*set, entryId);
    if (at < 0)
        return;
    SubfolderDictionaryEntry copy = set->entries.at(at);
    QString error;
    if (editEntryDialog(&copy, &error)) {
        const int index = SubfolderDictionaryEditing::indexOfSet(m_workingSets, setId);
        const int entryIndex = index < 0 ? -1 : SubfolderDictionaryEditing::indexOfEntry(m_workingSets[index], entryId);
        if (entryIndex < 0)
            return;
        m_workingSets[index].entries[entryIndex] = copy;
        markChanged();
        refreshEntryTable();
    } else if (!error.isEmpty()) {
        warn(tr("入力エラー"), error);
    }
}

bool SubfolderDictionaryDialog::editEntryDialog(SubfolderDictionaryEntry *entry, QString *error)
{
    QDialog editor(this);
    editor.setObjectName(QStringLiteral("SubfolderDictionaryEntryEditor"));
    editor.setWindowTitle(tr("辞書項目"));
    auto *layout = new QVBoxLayout(&editor);
    auto *form = new QFormLayout;
    auto *folderEdit = new QLineEdit(entry->folderName, &editor);
    folderEdit->installEventFilter(new TextInputContextMenuFilter(&editor));
    auto *keywordEdit = new QPlainTextEdit(entry->keywords.join(QLatin1Char('\n')), &editor);
    keywordEdit->setPlaceholderText(tr("1行に1キーワード"));
    keywordEdit->setMinimumHeight(120);
    keywordEdit->installEventFilter(new TextInputContextMenuFilter(&editor));
    form->addRow(tr("フォルダ名:"), folderEdit);
    form->addRow(tr("キーワード:"), keywordEdit);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &editor);
    // Enter in the folder field must not accept half an entry.
    for (QAbstractButton *button : buttons->buttons()) {
        if (auto *push = qobject_cast<QPushButton *>(button))
            push->setAutoDefault(false);
    }
    connect(buttons, &QDialogButtonBox::accepted, &editor, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &editor, &QDialog::reject);
    layout->addWidget(buttons);

    if (editor.exec() != QDialog::Accepted)
        return false;
    QString why;
    if (!SubfolderDictionaryEditing::applyEntryInput(entry, folderEdit->text(), keywordEdit->toPlainText(), &why)) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

void SubfolderDictionaryDialog::onDeleteEntry()
{
    SubfolderDictionarySet *set = currentSet();
    const QString entryId = currentEntryId();
    if (!set || entryId.isEmpty())
        return;
    const int at = SubfolderDictionaryEditing::indexOfEntry(*set, entryId);
    if (at < 0)
        return;
    set->entries.removeAt(at);
    markChanged();
    refreshEntryTable();
}

void SubfolderDictionaryDialog::moveCurrentEntry(int delta)
{
    SubfolderDictionarySet *set = currentSet();
    const QString entryId = currentEntryId();
    if (!set || entryId.isEmpty())
        return;
    if (!SubfolderDictionaryEditing::moveEntry(set, entryId, delta))
        return;
    m_unsavedChanges = true;
    refreshEntryTable();
    for (int row = 0; row < m_entryTable->rowCount(); ++row) {
        if (m_entryTable->item(row, 0)->data(Qt::UserRole).toString() == entryId) {
            m_entryTable->selectRow(row);
            break;
        }
    }
    updateSaveStatus();
}

void SubfolderDictionaryDialog::onMoveEntryUp()
{
    moveCurrentEntry(-1);
}

void SubfolderDictionaryDialog::onMoveEntryDown()
{
    moveCurrentEntry(+1);
}

void SubfolderDictionaryDialog::onCheckDuplicates()
{
    const SubfolderDictionarySet *set = currentSet();
    if (!set)
        return;
    const QStringList lines = SubfolderDictionaryEditing::duplicateKeywordLines(*set);
    if (lines.isEmpty()) {
        inform(tr("重複チェック"), tr("重複キーワードは見つかりませんでした。"));
        return;
    }
    warn(tr("重複チェック"), tr("同じキーワードが複数フォルダに登録されています:\n\n%1").arg(lines.join(QLatin1Char('\n'))));
}

void SubfolderDictionaryDialog::onTestMatch()
{
    m_testResultLabel->setText(SubfolderDictionaryEditing::testResultText(
        m_workingSets, m_setCombo->currentData().toString(), m_testEdit->text()));
}

bool SubfolderDictionaryDialog::saveToStore()
{
    for (SubfolderDictionarySet &set : m_workingSets) {
        QString error;
        if (!SubfolderDictionaryEditing::prepareSetForSave(&set, &error)) {
            warn(tr("保存エラー"), error);
            return false;
        }
        const QStringList lines = SubfolderDictionaryEditing::duplicateKeywordLines(set);
        if (!lines.isEmpty()
            && MessageBoxHelper::warningQuestion(this, tr("重複キーワード"),
                                                 tr("辞書「%1」に重複キーワードがあります。このまま保存しますか？\n\n%2")
                                                     .arg(set.name, lines.join(QLatin1Char('\n'))),
                                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes)
            return false;
    }
    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    store.replaceAll(m_workingSets);
    QString why;
    if (!store.save(&why)) {
        QString text = tr("辞書ファイルの保存に失敗しました。");
        if (!why.isEmpty())
            text += QLatin1Char('\n') + why;
        warn(tr("保存エラー"), text);
        return false;
    }
    m_unsavedChanges = false;
    // Show the saved copy: whatever saving normalised is in view at once.
    m_workingSets = store.sets();
    refreshSetCombo(QString());
    refreshEntryTable();
    updateSaveStatus();
    return true;
}

void SubfolderDictionaryDialog::onSave()
{
    saveToStore();
}

void SubfolderDictionaryDialog::onCloseClicked()
{
    close();
}

void SubfolderDictionaryDialog::reject()
{
    close();
}

void SubfolderDictionaryDialog::closeEvent(QCloseEvent *event)
{
    if (m_unsavedChanges) {
        const int answer = MessageBoxHelper::askSaveDiscardCancel(this, tr("未保存の変更"),
                                                                  tr("未保存の変更があります。保存して閉じますか？"));
        if (answer == 2 || (answer == 0 && !saveToStore())) {
            event->ignore();
            return;
        }
    }
    DialogSizeHelper::saveSize(objectName().toUtf8(), size());
    event->accept();
    // Hide and finish as QDialog would: WA_DeleteOnClose then deletes it.
    QDialog::done(QDialog::Rejected);
}

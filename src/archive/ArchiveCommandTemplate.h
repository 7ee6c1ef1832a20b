#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// The argument template of a user's archiver, e.g.
//     a -tzip {archive} {sources}
// A template is split into arguments once (blanks separate, double quotes
// group, a backslash inside quotes keeps the next quote or backslash), and
// the placeholders "{archive}", "{destination}" and "{sources}" are replaced
// inside single arguments only: a name with blanks, quotes or ";" stays one
// argument, and the program is started with an argument list, never through
// a shell. A value that begins an argument and starts with "-" gets "./" in
// front, so a file name can never be taken for an option. "{sources}" gives
// one argument per source (with the text around it in each).
// Stateless; any thread.
class ArchiveCommandTemplate
{
    Q_DECLARE_TR_FUNCTIONS(ArchiveCommandTemplate)
public:
    // The arguments of the template; false with a user text when the
    // template cannot be split (an open quote) or would need a shell to mean
    // what it says (pipes, redirections, command lists, substitutions, a
    // placeholder inside an argument with blanks, as in sh -c "... {sources}").
    static bool split(const QString &commandTemplate, QStringList *arguments, QString *error = nullptr);

    // The arguments with the placeholders replaced.
    static QStringList expandArguments(const QStringList &arguments, const QString &archive,
                                       const QString &destination, const QStringList &sources);
    // split then expandArguments; a template that split refuses gives an empty list.
    static QStringList expand(const QString &commandTemplate, const QString &archive, const QString &destination,
                              const QStringList &sources);

    // A program that only runs commands it is given as text: a template
    // behind it would need a shell.
    static bool isShellProgram(const QString &executablePath);

    static bool containsPlaceholder(const QStringList &arguments, const QString &placeholder);
};

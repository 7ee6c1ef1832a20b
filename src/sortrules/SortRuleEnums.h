#pragma once

#include <QString>

// Enumerations of the sort-rule model. The numbers are fixed: they are what
// the editor and older files use. JSON carries the English words instead.

enum class FileNameSortMode : int { NormalCandidates = 0, FixedFolderGroup = 1 };
enum class FileNameMatchMode : int { Or = 0, And = 1 };
enum class ExtensionSortMode : int { PerExtension = 0, PerGroup = 1 };
enum class UnmatchedFileAction : int { SendToDefaultFolder = 0, Exclude = 1 };
enum class DateCompareType : int { After = 0, Before = 1, Between = 2, SameDay = 3, SameMonth = 4, SameYear = 5 };
enum class DateFieldType : int { ModifiedTime = 0, CreatedTime = 1 };
enum class TimeDisplayMode : int { Hour24 = 0, AmPm = 1 };
enum class FileNameCandidateRole : int { ParentFolder = 0, SubFolder = 1 };

// Comparison key of a keyword or pattern name: full-width ASCII forms and the
// ideographic space folded to ASCII, lower-cased, trimmed. Nothing else folds.
QString normalizeKeyword(const QString &text);
bool isSameKeyword(const QString &a, const QString &b);
// Comparison form of an extension: trimmed, lower-case, with a leading dot;
// empty stays empty.
QString normalizeExtensionValue(const QString &text);

#pragma once

// Exchange-file formats of rule sets, chosen by the file suffix.
enum class SortRuleFileFormat : int { Json = 0, Csv = 1, Txt = 2, Unknown = 3 };

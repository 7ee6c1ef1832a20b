#pragma once

#include <QString>

// Tells the program's own log lines from the lines a user reads. The
// program's records begin with the bracketed area of its log ("[Transfer]",
// "[Recovery]", "[Sort]", ...) and are written in English for whoever reads
// the log file; they stay there and never reach a window the user reads in
// the language of the interface. A "[Power]" line is the user's when it
// tells them something (translated, a capital or another script after the
// tag) and the program's when it records a call ("[Power] command=...").
class ProgramLogLine
{
public:
    static bool isProgramRecord(const QString &line);
};

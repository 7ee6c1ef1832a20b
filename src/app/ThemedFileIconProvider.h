#pragma once

#include <QFileIconProvider>

// The file icon provider of the file panels: icons of the current icon set
// for computers, network places, drives, folders and files, else the
// platform's own (on Linux, the desktop icon theme through Qt).
class ThemedFileIconProvider : public QFileIconProvider
{
public:
    ThemedFileIconProvider() = default;
    ~ThemedFileIconProvider() override;

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo &info) const override;
};

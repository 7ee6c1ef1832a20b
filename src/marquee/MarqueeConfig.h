#pragma once

#include <QColor>
#include <QString>

// Everything the user can set about the marquee board, stored under keys
// beginning with "ui/marquee". A default-constructed record holds the
// defaults; MarqueeSettings reads and writes it with its limits.
struct MarqueeConfig
{
    bool enabled = true;
    int lineCount = 2;   // 1..3
    int scrollSpeed = 1; // 0 slow, 1 normal, 2 fast
    bool alwaysOnTop = true;
    int edge = 0;        // 0 or 1; carried through only
    int widthPreset = 1; // 0 narrow, 1 standard, 2 wide, 3 custom
    int customWidth = 800;
    bool saveGeometry = true;

    // The remembered board rectangle, valid while hasSavedGeometry is true.
    bool hasSavedGeometry = false;
    int posX = 0;
    int posY = 0;
    int width = 800;
    int height = 88;
    QString screenName;

    bool showBorder = false;
    int borderThickness = 2; // 0..10
    bool roundedCorners = true;
    int cornerRadius = 12;   // 0..40
    int fontScalePercent = 100;
    QColor textColor = QColor(200, 255, 80);
    QColor backgroundColor = QColor(0, 0, 0);
    QColor borderColor = QColor(80, 80, 80);
    int textMode = 0;    // 0 LED dots, 1 normal font
    QString fontFamily;  // empty: the renderer's choice
    int heightMode = 0;  // 0 automatic, 1 manual
    int backgroundMode = 0;   // 0 solid colour, 1 transparent, 2 image
    int backgroundSource = 0; // 0 the user's file, 1 built-in picture
    QString builtInBackgroundId;
    QString backgroundImagePath;
    int imageFit = 0; // 0 stretch, 1 centre, 2 fit, 3 tile
    int backgroundOpacityPercent = 100;

    bool highlightNumbers = true;
    QColor numberColor = QColor(80, 220, 255);
    bool highlightPcNames = true;
    QColor pcNameColor = QColor(255, 220, 80);
    bool highlightFileNames = true;
    QColor fileNameColor = QColor(240, 255, 240);
    bool highlightFolderNames = false;
    QColor folderNameColor = QColor(255, 170, 70);
    bool highlightWarnings = true;
    QColor warningColor = QColor(255, 80, 70);

    friend bool operator==(const MarqueeConfig &, const MarqueeConfig &) = default;
};

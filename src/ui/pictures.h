#pragma once
// The window's pictures, drawn at run time so they stay crisp at any size.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

namespace pictures {

QPixmap logo(QSize size);
QPixmap padlock(QSize size);
QPixmap connectionError(QSize size);
// The program's emblem, square: the window icon and the installed icons
// (dist/ renders the latter from it; its scalable copy draws the same shapes).
QImage emblem(int size);
QIcon applicationIcon();

} // namespace pictures

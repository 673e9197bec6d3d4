#pragma once
// The window's pictures, drawn at run time so they stay crisp at any size.

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace pictures {

QPixmap logo(QSize size);
QPixmap padlock(QSize size);
QPixmap connectionError(QSize size);
QIcon applicationIcon();

} // namespace pictures
